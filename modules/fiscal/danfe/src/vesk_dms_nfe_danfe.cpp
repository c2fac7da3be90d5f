// The built-in DANFE renderer: the DANFE of an NF-e (model 55) laid out on A4
// pages in the blocks of the NF-e standard's DANFE and written as a PDF with
// cairo; the access key's CODE-128C bars come from zint (docs/danfe.md).
#include <cairo-pdf.h>
#include <cairo.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "documento_danfe.h"
#include "dms/bibliotecas_danfe.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using danfe::DocumentoDanfe;
using danfe::Item;

constexpr double kLargura = 595.28;  // A4 in points
constexpr double kAltura = 841.89;
constexpr double kMargem = 18;
// 595.28 - 2 * 18 = 559.28 points, the width that each row of boxes and the item table fill.
constexpr double kUtil = kLargura - 2 * kMargem;
constexpr double kLinhaCampo = 22;     // a labelled field
constexpr double kTitulo = 10;         // a block's title line
constexpr double kCabecalho = 128;     // issuer, DANFE and key
constexpr double kCanhoto = 48;        // receipt stub with its cut line
constexpr double kAdicionais = 92;     // additional data of the first page
constexpr double kRodape = 12;         // the printed-by line
constexpr double kLinhaItem = 7.4;     // one text line of an item
constexpr double kFonteItem = 5.8;
constexpr double kLinhaInfo = 7.6;
constexpr const char* kFonte = "DejaVu Sans";

// The item table's columns: title, width, right-aligned.
struct Coluna {
    const char* titulo;
    double largura;
    bool direita;
};
// The widths add up to 559.28, the same as kUtil; a change to one must be made up in another or
// the table no longer meets its frame. The order is also that of the values array in Itens, which
// refers to V.TOTAL by its index 8.
constexpr Coluna kColunas[] = {
    {"CÓDIGO", 46, false},    {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 170.28, false},
    {"NCM/SH", 34, false},    {"CST", 18, false},
    {"CFOP", 20, false},      {"UN", 16, false},
    {"QUANT.", 36, true},     {"V.UNIT.", 38, true},
    {"V.TOTAL", 40, true},    {"BC ICMS", 36, true},
    {"V.ICMS", 30, true},     {"V.IPI", 26, true},
    {"ALÍQ. ICMS", 25, true}, {"ALÍQ. IPI", 24, true},
};
// Must follow the description if columns are moved: Planeja breaks the text to this column's width
// and Itens draws it there over several lines.
constexpr std::size_t kColunaDescricao = 1;

// Number formatting shared by all amounts of the page. Two decimals with thousands give the mask
// "#,##0.00", without thousands "0.00"; with n at 0 the mask has no decimal part at all.
struct Formatos {
    bool milhar = false;
    int casas = 2;       // amounts
    int casasItem = 2;   // quantities and unit values
    std::string Valor(double v, int n) const {
        std::string p = milhar ? "#,##0" : "0";
        if (n > 0) p += "." + std::string(static_cast<std::size_t>(n), '0');
        return kdt::FormatFloat(p, v);
    }
    std::string Total(double v) const { return Valor(v, casas); }
    std::string Unitario(double v) const { return Valor(v, casasItem); }
};

// Rearranges YYYY-MM-DD into DD/MM/YYYY by fixed positions and ignores whatever follows the tenth
// character. Shorter text, such as a missing date, gives an empty field.
std::string Data(const std::string& iso) {
    if (iso.size() < 10) return "";
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// In YYYY-MM-DDThh:mm:ss the time takes the eight characters from position 11. The zone offset
// behind it is dropped without conversion, so the time is printed as the issuer wrote it.
std::string Hora(const std::string& iso) { return iso.size() >= 19 ? iso.substr(11, 8) : ""; }

// The length decides the mask: 14 characters become 00.000.000/0000-00 and 11 become
// 000.000.000-00. Anything else, such as a foreign identifier of another length, is printed
// unchanged.
std::string Documento(const std::string& d) {
    if (d.size() == 14)
        return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
               d.substr(12, 2);
    if (d.size() == 11) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
    return d;
}

std::string ChaveAgrupada(const std::string& chave) {
    std::string s;
    // A key of 44 digits gives 11 groups with 10 blanks between them, 54 characters in all. A
    // shorter last group is kept, since substr stops at the end.
    for (std::size_t i = 0; i < chave.size(); i += 4) {
        if (!s.empty()) s += ' ';
        s += chave.substr(i, 4);
    }
    return s;
}

std::string ModalidadeFrete(const std::string& m) {
    static const char* const nomes[] = {"0-POR CONTA DO EMITENTE", "1-POR CONTA DO DESTINATÁRIO",
                                        "2-POR CONTA DE TERCEIROS", "3-PRÓPRIO POR CONTA DO REMETENTE",
                                        "4-PRÓPRIO POR CONTA DO DESTINATÁRIO"};
    // The digit serves as index into nomes, so the range test must come first. Code 9 lies outside
    // the table and is handled apart; unknown codes are shown as they came.
    if (m.size() == 1 && m[0] >= '0' && m[0] <= '4') return nomes[m[0] - '0'];
    if (m == "9") return "9-SEM OCORRÊNCIA DE TRANSPORTE";
    return m;
}

// Compares the eight signature bytes at the start of the data. Calling rfind with position 0 looks
// at the beginning alone instead of searching the whole image.
bool EhPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Reading position within the logo bytes, passed to LePng as its closure. It does not own the
// string, which must live until cairo has finished reading.
struct LeituraPng {
    const std::string* bytes;
    std::size_t pos = 0;
};

cairo_status_t LePng(void* fecho, unsigned char* dados, unsigned int n) {
    auto* l = static_cast<LeituraPng*>(fecho);
    // cairo expects exactly n bytes. A truncated image therefore has to report a read error, which
    // then shows up as the status of the surface.
    if (l->pos + n > l->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(l->bytes->data() + l->pos, n, dados);
    l->pos += n;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t EscrevePdf(void* fecho, const unsigned char* dados, unsigned int n) {
    // The closure is the output string in Pdf. cairo may call this until the surface is finished,
    // so the string must still exist then.
    static_cast<std::string*>(fecho)->append(reinterpret_cast<const char*>(dados), n);
    return CAIRO_STATUS_SUCCESS;
}

// The logo as a cairo image, or nullptr (no logo, or not a PNG: a log line).
cairo_surface_t* Logotipo(const nfeutil::TDanfeParam& p) {
    // A logo given as bytes takes precedence; the file is read only when there are none. The
    // caller owns the returned surface and has to destroy it.
    std::string bytes = p.Logotipo;
    std::string origem = "Logotipo";
    if (bytes.empty() && !p.LocalArquivoLogo.empty()) {
        std::ifstream in(p.LocalArquivoLogo, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        origem = p.LocalArquivoLogo;
        // A file that can't be opened and one that is empty both end here, because the failed
        // stream yields no characters.
        if (bytes.empty()) {
            LogDanfe("Arquivo do logotipo do DANFE " + p.LocalArquivoLogo + " não pôde ser lido: DANFE sem logotipo.");
            return nullptr;
        }
    }
    if (bytes.empty()) return nullptr;
    if (!EhPng(bytes)) {
        LogDanfe("Logotipo do DANFE (" + origem + ") não é uma imagem PNG: DANFE sem logotipo.");
        return nullptr;
    }
    LeituraPng leitura{&bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&LePng, &leitura);
    // On failure cairo returns a surface in an error state, not a null pointer, so the status has
    // to be asked and the surface still destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        LogDanfe("Logotipo do DANFE (" + origem + ") não pôde ser lido: DANFE sem logotipo.");
        return nullptr;
    }
    return s;
}

// Thin drawing layer over a cairo context it does not own. The selected font is state of that
// context: measuring and drawing use whatever Fonte set last, so a text must be cut or broken with
// the same font it is drawn in.
class Desenho {
public:
    explicit Desenho(cairo_t* cr) : cr_(cr) {}

    void Fonte(double tamanho, bool negrito = false) {
        cairo_select_font_face(cr_, kFonte, CAIRO_FONT_SLANT_NORMAL,
                               negrito ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, tamanho);
    }
    double Largura(const std::string& t) {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, t.c_str(), &e);
        // The advance, unlike the width of the ink, includes blanks at the ends, which matters
        // when a line is tried with one more word.
        return e.x_advance;
    }
    // Text with its baseline at y: left at x, or ending at x (direita), or
    // centred on x (centro).
    void Texto(double x, double y, const std::string& t, int alinhamento = 0) {
        if (t.empty()) return;
        const double w = Largura(t);
        // alinhamento is 1 to end at x, 2 to centre on x, and any other value to start there.
        cairo_move_to(cr_, alinhamento == 1 ? x - w : alinhamento == 2 ? x - w / 2 : x, y);
        cairo_show_text(cr_, t.c_str());
    }
    // The text cut with "..." to fit width.
    std::string Cabe(const std::string& t, double largura) {
        if (Largura(t) <= largura) return t;
        std::string s = t;
        // Whole UTF-8 characters are removed, since cairo goes into an error state on a broken
        // sequence. For a final "Ç" (C3 87), pop_back takes 87 and the last test takes the lead
        // byte C3. If not even the dots fit, the dots alone are returned.
        while (!s.empty() && Largura(s + "...") > largura) {
            s.pop_back();
            while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
            if (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0xC0) s.pop_back();
        }
        return s + "...";
    }
    // Lines of at most largura, broken at blanks (a longer word is cut) and
    // at line feeds and ";".
    std::vector<std::string> Quebra(const std::string& texto, double largura) {
        std::vector<std::string> linhas;
        std::string paragrafo;
        // Fills lines greedily for one paragraph. A word is added while the line still fits;
        // otherwise the line is stored and the word opens the next one. Runs of blanks shrink to
        // one, and an empty paragraph adds no line.
        auto fecha = [&](const std::string& p) {
            std::string linha;
            std::size_t i = 0;
            while (i < p.size()) {
                while (i < p.size() && p[i] == ' ') ++i;
                std::size_t j = p.find(' ', i);
                if (j == std::string::npos) j = p.size();
                std::string palavra = p.substr(i, j - i);
                i = j;
                // Happens when only blanks were left at the end of the paragraph.
                if (palavra.empty()) break;
                const std::string tentativa = linha.empty() ? palavra : linha + " " + palavra;
                if (Largura(tentativa) <= largura) {
                    linha = tentativa;
                    continue;
                }
                if (!linha.empty()) linhas.push_back(linha);
                linha.clear();
                while (Largura(palavra) > largura) {
                    std::size_t n = palavra.size();
                    while (n > 1 && Largura(palavra.substr(0, n)) > largura) --n;
                    while (n > 1 && (static_cast<unsigned char>(palavra[n]) & 0xC0) == 0x80) --n;
                    linhas.push_back(palavra.substr(0, n));
                    palavra.erase(0, n);
                }
                linha = palavra;
            }
            if (!linha.empty()) linhas.push_back(linha);
        };
        for (char c : texto) {
            // The separator itself is not printed. "a;;b" gives the two lines "a" and "b", because
            // the empty paragraph between them is dropped.
            if (c == '\n' || c == ';') {
                fecha(paragrafo);
                paragrafo.clear();
            } else if (c != '\r') {
                paragrafo += (c == '\t') ? ' ' : c;
            }
        }
        // The last paragraph has no separator behind it and must be closed here.
        fecha(paragrafo);
        return linhas;
    }
    void Retangulo(double x, double y, double w, double h) {
        // The width stays set in the context, and the rules of the item table and the cut line of
        // the stub, drawn after a frame, rely on it.
        cairo_set_line_width(cr_, 0.5);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_stroke(cr_);
    }
    // A labelled field: its frame, the label in small capitals and the value.
    void Campo(double x, double y, double w, double h, const std::string& rotulo, const std::string& valor,
               int alinhamento = 0, double tamanho = 7.5) {
        // The value font remains selected on return, so callers that go on with their own text
        // must call Fonte again.
        Retangulo(x, y, w, h);
        Fonte(5);
        Texto(x + 2, y + 6, Cabe(rotulo, w - 4));
        Fonte(tamanho, true);
        // Cut after the bold font is set, because bold text is wider. The 4 points leave a margin
        // of 2 on either side.
        const std::string v = Cabe(valor, w - 4);
        Texto(alinhamento == 1 ? x + w - 2 : alinhamento == 2 ? x + w / 2 : x + 2, y + h - 5, v, alinhamento);
    }
    void TituloBloco(double x, double y, const std::string& t) {
        Fonte(6, true);
        Texto(x, y + kTitulo - 2.5, t);
    }
    cairo_t* cr() { return cr_; }

private:
    cairo_t* cr_;
};

// One item of the table with its description broken into lines.
struct LinhaItem {
    const Item* item;
    std::vector<std::string> descricao;
    double altura;
};

// Both ranges are half open and index itens_ and info_. Equal ends mean that the page has nothing
// of that kind.
struct Pagina {
    std::size_t itemInicio = 0, itemFim = 0;
    std::size_t infoInicio = 0, infoFim = 0;
};

// Renders one document in two passes: Planeja breaks the texts and splits them into pages, then
// DesenhaPagina draws each page from that plan. The heights used for planning and drawing must
// agree, so a block that changes size has to change in both. An object is meant for a single call
// of Pdf, since the plan is appended to its vectors.
class Renderizador {
public:
    Renderizador(const nfeutil::TDanfeParam& p, DocumentoDanfe d) : p_(p), d_(std::move(d)) {
        f_.milhar = p.ImprimeSeparadorMilhar;
        // Zero or a negative setting means the usual two decimals, not none, and larger settings
        // stop at 10.
        f_.casas = p.CasasDecimais > 0 ? std::min(p.CasasDecimais, 10) : 2;
        // The four decimals affect quantities and unit values; totals and taxes keep casas.
        f_.casasItem = p.Utiliza4DecimaisPecas ? 4 : f_.casas;
    }

    std::string Pdf() {
        std::string saida;
        cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(&EscrevePdf, &saida, kLargura, kAltura);
        cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, ("DANFE NF-e " + d_.chave).c_str());
        cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_SUBJECT, d_.chave.c_str());
        cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_KEYWORDS, ("NF-e " + d_.chave).c_str());
        cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, "Vesk DMS");
        cairo_t* cr = cairo_create(pdf);
        logo_ = Logotipo(p_);
        try {
            Desenho g(cr);
            // The whole plan must exist before the first page is drawn, because each page prints
            // the total number of sheets.
            Planeja(g);
            for (std::size_t i = 0; i < paginas_.size(); ++i) {
                DesenhaPagina(g, i);
                cairo_show_page(cr);
            }
        } catch (...) {
            // cairo objects have no destructors here, so they are released by hand before the
            // exception goes on.
            Libera(cr, pdf);
            throw;
        }
        // A cairo context keeps its first error and ignores later drawing, so one check at the end
        // covers all pages. It must be read before the context is destroyed.
        const cairo_status_t status = cairo_status(cr);
        Libera(cr, pdf);
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("Falha ao gerar o PDF do DANFE: ") + cairo_status_to_string(status));
        return saida;
    }

private:
    void Libera(cairo_t* cr, cairo_surface_t* pdf) {
        // Finishing the surface writes the rest of the PDF through EscrevePdf, so the output
        // string is complete only after this call. The context is dropped first.
        cairo_destroy(cr);
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
        if (logo_) cairo_surface_destroy(logo_);
        logo_ = nullptr;
    }

    double AlturaDuplicatas() const {
        if (d_.duplicatas.empty()) return 0;
        // Six instalments fit in a row, and adding 5 rounds the division up. Seven give 12 / 6 = 2
        // rows and a height of 10 + 2 * 22 = 54; none give 0, as the block is then left out.
        return kTitulo + kLinhaCampo * static_cast<double>((d_.duplicatas.size() + 5) / 6);
    }
    // Where the item table's rows begin on the first page and on the others.
    double InicioItensPrimeira() const {
        // Adds up the blocks in the order DesenhaPagina draws them, plus title and 14 points of
        // column headings. Without instalments the rows begin at 468 and may reach 705.89, which
        // leaves room for 25 items of one line (9.4 points each).
        return kMargem + kCanhoto + kCabecalho + 2 * kLinhaCampo + (kTitulo + 3 * kLinhaCampo) + AlturaDuplicatas() +
               (kTitulo + 2 * kLinhaCampo) + (kTitulo + 3 * kLinhaCampo) + kTitulo + 14;
    }
    // Later pages have no stub and no recipient, tax or carrier blocks, so their rows begin at 192
    // and can run down to 811.89.
    static double InicioItensDemais() { return kMargem + kCabecalho + kLinhaCampo + kTitulo + 14; }
    static double FimPagina() { return kAltura - kMargem - kRodape; }
    // Reserves the additional data box, its title and a gap of 4 points at the foot of the first
    // page.
    static double FimItensPrimeira() { return FimPagina() - kAdicionais - kTitulo - 4; }

    std::string Descricao(const Item& i) const {
        std::string s = i.descricao;
        // The retained tax is mentioned when the item has any. It becomes part of the text before
        // line breaking, so the row height already allows for it.
        if (p_.IncluiICMSSTDestacNaDescrProd && i.valorIcmsSt > 0) s += " ICMS-ST: " + f_.Total(i.valorIcmsSt);
        if (!i.infAdProd.empty()) s += " " + i.infAdProd;
        return s;
    }

    std::vector<std::string> TextoAdicional() const {
        // The parts stay separate so that each begins on a new line when Planeja breaks them.
        std::vector<std::string> partes;
        if (!p_.RegimeEspecialST.empty()) partes.push_back(p_.RegimeEspecialST);
        if (!d_.infCpl.empty()) partes.push_back(d_.infCpl);
        if (d_.vTotTrib > 0) partes.push_back("Valor aproximado dos tributos: R$ " + f_.Total(d_.vTotTrib));
        return partes;
    }

    void Planeja(Desenho& g) {
        // Must be the font in which Itens draws the rows, or the measured breaks would not fit the
        // column.
        g.Fonte(kFonteItem);
        for (const Item& i : d_.itens) {
            auto linhas = g.Quebra(Descricao(i), kColunas[kColunaDescricao].largura - 3);
            // An item without description still needs one line for its other columns, so no row is
            // lower than 7.4 + 2 = 9.4 points.
            if (linhas.empty()) linhas.push_back("");
            const double altura = static_cast<double>(linhas.size()) * kLinhaItem + 2;
            itens_.push_back({&i, std::move(linhas), altura});
        }
        // Same size as in Adicionais and ContinuacaoAdicionais. The continuation box is wider, but
        // its lines keep the breaks made for the first page.
        g.Fonte(6);
        for (const std::string& parte : TextoAdicional())
            for (auto& l : g.Quebra(parte, LarguraInfo() - 6)) info_.push_back(std::move(l));

        // (92 - 10) / 7.6 is 10.78, so ten whole lines fit in the box on the first page.
        const std::size_t capacidadeInfo1 = static_cast<std::size_t>((kAdicionais - 10) / kLinhaInfo);
        Pagina primeira;
        std::size_t item = 0;
        double y = InicioItensPrimeira();
        while (item < itens_.size() && y + itens_[item].altura <= FimItensPrimeira()) y += itens_[item++].altura;
        primeira.itemFim = item;
        primeira.infoFim = std::min(capacidadeInfo1, info_.size());
        // The first page is added even without items or text, since it carries the fixed blocks.
        paginas_.push_back(primeira);
        std::size_t info = primeira.infoFim;
        // Each pass places at least one item or, when those are used up, one line of text, so the
        // loop ends even if an item is taller than a page.
        while (item < itens_.size() || info < info_.size()) {
            Pagina p;
            p.itemInicio = p.itemFim = item;
            p.infoInicio = p.infoFim = info;
            y = InicioItensDemais();
            while (item < itens_.size() && (y + itens_[item].altura <= FimPagina() || item == p.itemInicio))
                y += itens_[item++].altura;
            p.itemFim = item;
            // Remaining text waits until the last item is placed; pages before that carry items
            // alone.
            if (item == itens_.size()) {
                // The continued additional data below the last items.
                double yInfo = (p.itemFim > p.itemInicio ? y : kMargem + kCabecalho + kLinhaCampo) + 4 + kTitulo + 8;
                while (info < info_.size() && (yInfo + kLinhaInfo <= FimPagina() || info == p.infoInicio)) {
                    yInfo += kLinhaInfo;
                    ++info;
                }
                p.infoFim = info;
            }
            paginas_.push_back(p);
        }
    }

    static double LarguraInfo() { return kUtil * 0.68; }

    void DesenhaPagina(Desenho& g, std::size_t n) {
        cairo_t* cr = g.cr();
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Kept as a reference on purpose: Itens recognises the first page by comparing addresses,
        // which a copy would defeat.
        const Pagina& pg = paginas_[n];
        double y = kMargem;
        if (n == 0) {
            Canhoto(g, y);
            y += kCanhoto;
        }
        Cabecalho(g, y, n);
        y += kCabecalho;
        // These two fields are repeated on all pages, which is why InicioItensDemais counts one
        // kLinhaCampo.
        g.Campo(kMargem, y, kUtil * 0.6, kLinhaCampo, "NATUREZA DA OPERAÇÃO", d_.naturezaOperacao);
        g.Campo(kMargem + kUtil * 0.6, y, kUtil * 0.4, kLinhaCampo, "PROTOCOLO DE AUTORIZAÇÃO DE USO",
                d_.protocolo.empty() ? "" : d_.protocolo + " - " + Data(d_.dataProtocolo) + " " + Hora(d_.dataProtocolo),
                2);
        y += kLinhaCampo;
        if (n == 0) {
            const double t = kUtil / 3;
            g.Campo(kMargem, y, t, kLinhaCampo, "INSCRIÇÃO ESTADUAL", d_.emitIe);
            g.Campo(kMargem + t, y, t, kLinhaCampo, "INSC. ESTADUAL DO SUBST. TRIB.", d_.emitIeSt);
            g.Campo(kMargem + 2 * t, y, t, kLinhaCampo, "CNPJ", Documento(d_.emitCnpj));
            y += kLinhaCampo;
            // Each block draws itself at y and returns the position below it; the order must match
            // the sum in InicioItensPrimeira.
            y = Destinatario(g, y);
            y = Duplicatas(g, y);
            y = Impostos(g, y);
            y = Transporte(g, y);
        }
        // A page of continued additional data alone has no item table.
        if (n == 0 || pg.itemFim > pg.itemInicio) y = Itens(g, y, pg);
        if (n == 0) {
            Adicionais(g, pg);
        } else if (pg.infoFim > pg.infoInicio) {
            ContinuacaoAdicionais(g, y + 4, pg);
        }
        Rodape(g);
        // Drawn last so that the marks lie over the finished page; they are translucent and leave
        // the text readable.
        MarcasDagua(g);
    }

    void Canhoto(Desenho& g, double y) {
        // The stub proper is 40 points high. The other 8 hold the dashed cut line, halfway in the
        // gap before the heading.
        const double h = kCanhoto - 8;
        const double direita = 110;
        g.Retangulo(kMargem, y, kUtil, h);
        g.Fonte(6);
        g.Texto(kMargem + 3, y + 8,
                g.Cabe("RECEBEMOS DE " + d_.emitNome + " OS PRODUTOS/SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADA AO LADO",
                       kUtil - direita - 6));
        g.Campo(kMargem, y + h / 2, 110, h / 2, "DATA DE RECEBIMENTO", "");
        g.Campo(kMargem + 110, y + h / 2, kUtil - direita - 110, h / 2, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
        g.Retangulo(kMargem + kUtil - direita, y, direita, h);
        g.Fonte(9, true);
        g.Texto(kMargem + kUtil - direita / 2, y + 14, "NF-e", 2);
        g.Fonte(7.5, true);
        g.Texto(kMargem + kUtil - direita / 2, y + 25, "Nº " + d_.numero, 2);
        g.Texto(kMargem + kUtil - direita / 2, y + 34, "SÉRIE " + d_.serie, 2);
        cairo_t* cr = g.cr();
        const double traco[] = {3, 2};
        cairo_set_dash(cr, traco, 2, 0);
        cairo_move_to(cr, kMargem, y + h + 4);
        cairo_line_to(cr, kMargem + kUtil, y + h + 4);
        cairo_stroke(cr);
        // The dash pattern belongs to the context and would otherwise turn all later frames into
        // dashed ones.
        cairo_set_dash(cr, nullptr, 0, 0);
    }

    void Cabecalho(Desenho& g, double y, std::size_t n) {
        // The key box takes what is left: 559.28 - 232 - 92 = 235.28 points.
        const double wEmit = 232, wDanfe = 92, wChave = kUtil - wEmit - wDanfe;
        const double h = kCabecalho;
        // Issuer with the logo.
        g.Retangulo(kMargem, y, wEmit, h);
        double xTexto = kMargem + 4, wTexto = wEmit - 8;
        if (logo_) {
            const double iw = cairo_image_surface_get_width(logo_), ih = cairo_image_surface_get_height(logo_);
            // The smaller factor keeps the proportions within 70 by 60 points. An image of 140 by
            // 60 pixels gets min(0.5, 1) = 0.5 and is drawn 70 by 30.
            const double escala = std::min(70 / iw, 60 / ih);
            cairo_t* cr = g.cr();
            // Scale, origin and image source are undone by the restore, otherwise the text that
            // follows would be scaled and painted with the logo.
            cairo_save(cr);
            cairo_translate(cr, kMargem + 4, y + 6);
            cairo_scale(cr, escala, escala);
            cairo_set_source_surface(cr, logo_, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            // The name moves right of the logo: its 70 points and a gap of 4.
            xTexto += 74;
            wTexto -= 74;
        }
        g.Fonte(8.5, true);
        double yt = y + 16;
        for (const auto& l : g.Quebra(d_.emitNome, wTexto)) {
            g.Texto(xTexto, yt, l);
            yt += 10;
        }
        const auto& e = d_.emitEndereco;
        g.Fonte(6.5);
        std::vector<std::string> endereco = {
            e.logradouro + ", " + e.numero + (e.complemento.empty() ? "" : " " + e.complemento),
            e.bairro + " - CEP " + e.cep, e.municipio + " - " + e.uf,
            e.fone.empty() ? std::string() : "Fone: " + e.fone};
        // The address starts below the logo, which ends at y + 66 at most. A name of up to five
        // lines leaves it at y + 72, and a longer one pushes it down.
        yt = std::max(yt, y + 72.0);
        for (const auto& l : endereco) {
            g.Texto(kMargem + 4, yt, g.Cabe(l, wEmit - 8));
            yt += 9;
        }
        // DANFE box.
        const double xd = kMargem + wEmit;
        g.Retangulo(xd, y, wDanfe, h);
        g.Fonte(12, true);
        g.Texto(xd + wDanfe / 2, y + 16, "DANFE", 2);
        g.Fonte(5.8);
        g.Texto(xd + wDanfe / 2, y + 25, "DOCUMENTO AUXILIAR DA", 2);
        g.Texto(xd + wDanfe / 2, y + 32, "NOTA FISCAL ELETRÔNICA", 2);
        g.Texto(xd + 6, y + 46, "0 - ENTRADA");
        g.Texto(xd + 6, y + 54, "1 - SAÍDA");
        g.Retangulo(xd + wDanfe - 24, y + 40, 16, 16);
        g.Fonte(10, true);
        g.Texto(xd + wDanfe - 16, y + 52, d_.tipoNf, 2);
        g.Fonte(8, true);
        g.Texto(xd + wDanfe / 2, y + 76, "Nº " + d_.numero, 2);
        g.Texto(xd + wDanfe / 2, y + 88, "SÉRIE " + d_.serie, 2);
        // n counts from zero, the printed sheet from one.
        g.Texto(xd + wDanfe / 2, y + 100,
                "FOLHA " + std::to_string(n + 1) + "/" + std::to_string(paginas_.size()), 2);
        // Access key with its bars.
        const double xc = xd + wDanfe;
        g.Retangulo(xc, y, wChave, 50);
        Barras(g, xc + 8, y + 5, wChave - 16, 40);
        // Set smaller than the usual 7.5 because the grouped key is 54 characters long.
        g.Campo(xc, y + 50, wChave, kLinhaCampo, "CHAVE DE ACESSO", ChaveAgrupada(d_.chave), 2, 6.2);
        g.Retangulo(xc, y + 50 + kLinhaCampo, wChave, h - 50 - kLinhaCampo);
        g.Fonte(6.5);
        g.Texto(xc + wChave / 2, y + 90, "Consulta de autenticidade no portal nacional da NF-e", 2);
        g.Texto(xc + wChave / 2, y + 99, "www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora", 2);
    }

    void Barras(Desenho& g, double x, double y, double w, double h) {
        // The smart pointer releases the symbol, with its error text and vector, also when an
        // exception is raised below.
        std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
        if (!s) throw std::runtime_error("Falha ao criar o código de barras da chave de acesso.");
        s->symbology = BARCODE_CODE128;
        // The digits under the bars are switched off since the key is printed in its own field.
        s->show_hrt = 0;
        s->height = 50;
        const int r = ZBarcode_Encode_and_Buffer_Vector(
            s.get(), reinterpret_cast<const unsigned char*>(d_.chave.data()), static_cast<int>(d_.chave.size()), 0);
        // Codes below ZINT_ERROR are warnings and accepted. A real failure aborts the whole
        // document, as the exception passes through Pdf.
        if (r >= ZINT_ERROR || !s->vector || s->vector->width <= 0)
            throw std::runtime_error(std::string("Falha no código de barras da chave de acesso: ") + s->errtxt);
        // Widths are scaled so that the symbol fills w exactly, and bar height comes from h
        // instead of from zint. With one common factor the ratios between bars and gaps, which
        // scanners read, are preserved.
        const double escala = w / s->vector->width;
        cairo_t* cr = g.cr();
        for (const zint_vector_rect* b = s->vector->rectangles; b; b = b->next)
            cairo_rectangle(cr, x + b->x * escala, y, b->width * escala, h);
        // All bars form one path and are filled together.
        cairo_fill(cr);
    }

    double Destinatario(Desenho& g, double y) {
        g.TituloBloco(kMargem, y, "DESTINATÁRIO / REMETENTE");
        y += kTitulo;
        const auto& e = d_.destEndereco;
        const double w3 = 80;
        // 559.28 - 160 - 110 = 289.28. The boxes of the three rows are offsets of w1 and w3, and
        // each row adds up to kUtil, so widening one box means narrowing its neighbour.
        const double w1 = kUtil - 2 * w3 - 110;
        g.Campo(kMargem, y, w1 + w3, kLinhaCampo, "NOME / RAZÃO SOCIAL", d_.destNome);
        g.Campo(kMargem + w1 + w3, y, 110, kLinhaCampo, "CNPJ / CPF", Documento(d_.destDocumento), 2);
        g.Campo(kMargem + w1 + w3 + 110, y, w3, kLinhaCampo, "DATA DA EMISSÃO", Data(d_.dataEmissao), 2);
        y += kLinhaCampo;
        g.Campo(kMargem, y, w1, kLinhaCampo, "ENDEREÇO",
                e.logradouro + ", " + e.numero + (e.complemento.empty() ? "" : " " + e.complemento));
        g.Campo(kMargem + w1, y, w3 + 40, kLinhaCampo, "BAIRRO / DISTRITO", e.bairro);
        g.Campo(kMargem + w1 + w3 + 40, y, 70, kLinhaCampo, "CEP", e.cep, 2);
        g.Campo(kMargem + w1 + w3 + 110, y, w3, kLinhaCampo, "DATA DA SAÍDA/ENTRADA", Data(d_.dataSaida), 2);
        y += kLinhaCampo;
        // The state registration's box holds its longest form (14 digits).
        g.Campo(kMargem, y, w1 - 20, kLinhaCampo, "MUNICÍPIO", e.municipio);
        g.Campo(kMargem + w1 - 20, y, 30, kLinhaCampo, "UF", e.uf, 2);
        g.Campo(kMargem + w1 + 10, y, w3 + 10, kLinhaCampo, "FONE / FAX", e.fone);
        g.Campo(kMargem + w1 + w3 + 20, y, 90, kLinhaCampo, "INSCRIÇÃO ESTADUAL", d_.destIe);
        // Date and time of departure come from the same XML value, which Data and Hora split
        // between two boxes.
        g.Campo(kMargem + w1 + w3 + 110, y, w3, kLinhaCampo, "HORA DA SAÍDA/ENTRADA", Hora(d_.dataSaida), 2);
        return y + kLinhaCampo;
    }

    double Duplicatas(Desenho& g, double y) {
        if (d_.duplicatas.empty()) return y;
        g.TituloBloco(kMargem, y, "FATURA / DUPLICATAS");
        y += kTitulo;
        const double w = kUtil / 6;
        for (std::size_t i = 0; i < d_.duplicatas.size(); ++i) {
            const auto& dup = d_.duplicatas[i];
            // Filled row by row: instalment index 7 lands in column 7 % 6 = 1 of row 7 / 6 = 1.
            const double x = kMargem + w * static_cast<double>(i % 6);
            const double yl = y + kLinhaCampo * static_cast<double>(i / 6);
            g.Campo(x, yl, w, kLinhaCampo, "Nº " + dup.numero + "  VENC. " + Data(dup.vencimento),
                    "R$ " + f_.Total(dup.valor), 1, 7);
        }
        // y is already past the title, which AlturaDuplicatas includes, so the title is taken off
        // again.
        return y + AlturaDuplicatas() - kTitulo;
    }

    double Impostos(Desenho& g, double y) {
        g.TituloBloco(kMargem, y, "CÁLCULO DO IMPOSTO");
        y += kTitulo;
        const double w5 = kUtil / 5, w6 = kUtil / 6;
        // The first row has five boxes and the second six; the loop limits and the widths w5 and
        // w6 depend on these counts.
        const std::pair<const char*, double> l1[] = {{"BASE DE CÁLC. DO ICMS", d_.vBC},
                                                     {"VALOR DO ICMS", d_.vICMS},
                                                     {"BASE DE CÁLC. ICMS S.T.", d_.vBCST},
                                                     {"VALOR DO ICMS SUBST.", d_.vST},
                                                     {"V. TOTAL PRODUTOS", d_.vProd}};
        for (std::size_t i = 0; i < 5; ++i)
            g.Campo(kMargem + w5 * static_cast<double>(i), y, w5, kLinhaCampo, l1[i].first, f_.Total(l1[i].second), 1);
        y += kLinhaCampo;
        const std::pair<const char*, double> l2[] = {{"VALOR DO FRETE", d_.vFrete}, {"VALOR DO SEGURO", d_.vSeg},
                                                     {"DESCONTO", d_.vDesc},        {"OUTRAS DESPESAS", d_.vOutro},
                                                     {"VALOR TOTAL IPI", d_.vIPI},  {"V. TOTAL DA NOTA", d_.vNF}};
        for (std::size_t i = 0; i < 6; ++i)
            g.Campo(kMargem + w6 * static_cast<double>(i), y, w6, kLinhaCampo, l2[i].first, f_.Total(l2[i].second), 1);
        return y + kLinhaCampo;
    }

    double Transporte(Desenho& g, double y) {
        g.TituloBloco(kMargem, y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
        y += kTitulo;
        // The fractions in each of the first two rows add up to 1, and the last row is split into
        // six equal boxes.
        const double w = kUtil;
        g.Campo(kMargem, y, w * 0.36, kLinhaCampo, "NOME / RAZÃO SOCIAL", d_.transpNome);
        g.Campo(kMargem + w * 0.36, y, w * 0.24, kLinhaCampo, "FRETE", ModalidadeFrete(d_.modFrete));
        g.Campo(kMargem + w * 0.60, y, w * 0.22, kLinhaCampo, "CNPJ / CPF", Documento(d_.transpDocumento), 2);
        g.Campo(kMargem + w * 0.82, y, w * 0.18, kLinhaCampo, "INSCRIÇÃO ESTADUAL", d_.transpIe);
        y += kLinhaCampo;
        g.Campo(kMargem, y, w * 0.5, kLinhaCampo, "ENDEREÇO", d_.transpEndereco);
        g.Campo(kMargem + w * 0.5, y, w * 0.4, kLinhaCampo, "MUNICÍPIO", d_.transpMunicipio);
        g.Campo(kMargem + w * 0.9, y, w * 0.1, kLinhaCampo, "UF", d_.transpUf, 2);
        y += kLinhaCampo;
        const double w6 = w / 6;
        g.Campo(kMargem, y, w6, kLinhaCampo, "QUANTIDADE", d_.volQuantidade, 1);
        g.Campo(kMargem + w6, y, w6, kLinhaCampo, "ESPÉCIE", d_.volEspecie);
        g.Campo(kMargem + 2 * w6, y, w6, kLinhaCampo, "MARCA", d_.volMarca);
        g.Campo(kMargem + 3 * w6, y, w6, kLinhaCampo, "NUMERAÇÃO", d_.volNumeracao);
        // Weights are shown with three decimals, whatever CasasDecimais says.
        g.Campo(kMargem + 4 * w6, y, w6, kLinhaCampo, "PESO BRUTO", kdt::FormatFloat("0.000", d_.pesoBruto), 1);
        g.Campo(kMargem + 5 * w6, y, w6, kLinhaCampo, "PESO LÍQUIDO", kdt::FormatFloat("0.000", d_.pesoLiquido), 1);
        return y + kLinhaCampo;
    }

    double Itens(Desenho& g, double y, const Pagina& pg) {
        g.TituloBloco(kMargem, y, "DADOS DO PRODUTO / SERVIÇO");
        y += kTitulo;
        double x = kMargem;
        const double topo = y;
        g.Fonte(4.8, true);
        for (const Coluna& c : kColunas) {
            // The comparison of addresses works because c is a reference into kColunas. The
            // heading changes together with the amount computed for the rows below.
            const std::string titulo = (&c == &kColunas[8] && p_.ValorLiquido) ? "V.LÍQUIDO" : c.titulo;
            g.Texto(x + c.largura / 2, y + 9, g.Cabe(titulo, c.largura - 2), 2);
            x += c.largura;
        }
        y += 14;
        g.Fonte(kFonteItem);
        for (std::size_t n = pg.itemInicio; n < pg.itemFim; ++n) {
            const LinhaItem& l = itens_[n];
            const Item& i = *l.item;
            // For a net value the discount of the item is taken off: 100.00 with a discount of
            // 10.00 is printed as 90.00.
            const double total = p_.ValorLiquido ? i.valorTotal - i.desconto : i.valorTotal;
            // One entry for each column, in the order of kColunas. The description's place stays
            // empty because its prepared lines are drawn instead.
            const std::string valores[] = {i.codigo,
                                           "",
                                           i.ncm,
                                           i.cst,
                                           i.cfop,
                                           i.unidade,
                                           f_.Unitario(i.quantidade),
                                           f_.Unitario(i.valorUnitario),
                                           f_.Total(total),
                                           f_.Total(i.bcIcms),
                                           f_.Total(i.valorIcms),
                                           f_.Total(i.valorIpi),
                                           kdt::FormatFloat("0.00", i.aliqIcms),
                                           kdt::FormatFloat("0.00", i.aliqIpi)};
            x = kMargem;
            for (std::size_t c = 0; c < std::size(kColunas); ++c) {
                const double w = kColunas[c].largura;
                if (c == kColunaDescricao) {
                    double yl = y + kLinhaItem;
                    for (const auto& d : l.descricao) {
                        g.Texto(x + 1.5, yl, d);
                        yl += kLinhaItem;
                    }
                } else {
                    const std::string v = g.Cabe(valores[c], w - 3);
                    // Values sit on the first text line of the row, level with the start of the
                    // description.
                    g.Texto(kColunas[c].direita ? x + w - 1.5 : x + 1.5, y + kLinhaItem, v, kColunas[c].direita ? 1 : 0);
                }
                x += w;
            }
            // The planned height, not the drawn one, moves the cursor, so the rows end where
            // Planeja expected.
            y += l.altura;
        }
        const double fim = pg.itemFim > pg.itemInicio || &pg == &paginas_.front() ? std::max(y, topo + 14) : y;
        // The table's frame and column rules down to its last row (the first
        // page's table reaches the additional data).
        const double base = &pg == &paginas_.front() ? FimItensPrimeira() : fim;
        g.Retangulo(kMargem, topo, kUtil, base - topo);
        cairo_t* cr = g.cr();
        cairo_move_to(cr, kMargem, topo + 14);
        cairo_line_to(cr, kMargem + kUtil, topo + 14);
        x = kMargem;
        // Stops before the last column, whose right edge is already drawn by the frame.
        for (std::size_t c = 0; c + 1 < std::size(kColunas); ++c) {
            x += kColunas[c].largura;
            cairo_move_to(cr, x, topo);
            cairo_line_to(cr, x, base);
        }
        cairo_stroke(cr);
        return base;
    }

    void Adicionais(Desenho& g, const Pagina& pg) {
        // Anchored to the foot of the page, not to the cursor: 709.89 plus title and 92 points
        // ends exactly at FimPagina.
        double y = FimItensPrimeira() + 4;
        g.TituloBloco(kMargem, y, "DADOS ADICIONAIS");
        y += kTitulo;
        const double wInfo = LarguraInfo();
        // An empty value draws just frame and label; the lines are written into the box afterwards
        // in their own font.
        g.Campo(kMargem, y, wInfo, kAdicionais, "INFORMAÇÕES COMPLEMENTARES", "");
        g.Campo(kMargem + wInfo, y, kUtil - wInfo, kAdicionais, "RESERVADO AO FISCO", "");
        g.Fonte(6);
        double yl = y + 14;
        for (std::size_t i = pg.infoInicio; i < pg.infoFim; ++i) {
            g.Texto(kMargem + 3, yl, info_[i]);
            yl += kLinhaInfo;
        }
        // The notice sits 3 points above the lower edge, below the tenth text line, whose baseline
        // is at y + 82.4.
        if (pg.infoFim < info_.size()) g.Texto(kMargem + wInfo - 3, y + kAdicionais - 3, "(continua na próxima folha)", 1);
        yl = y + 14;
        for (const auto& l : g.Quebra(d_.infAdFisco, kUtil - wInfo - 6)) {
            // A line whose baseline would pass the lower margin ends the list, so at most ten
            // lines of this text are drawn.
            if (yl > y + kAdicionais - 3) break;
            g.Texto(kMargem + wInfo + 3, yl, l);
            yl += kLinhaInfo;
        }
    }

    void ContinuacaoAdicionais(Desenho& g, double y, const Pagina& pg) {
        g.TituloBloco(kMargem, y, "DADOS ADICIONAIS (CONTINUAÇÃO)");
        y += kTitulo;
        // The box is as high as its lines plus 8 points of padding, unlike the fixed box on the
        // first page.
        const double h = static_cast<double>(pg.infoFim - pg.infoInicio) * kLinhaInfo + 8;
        g.Retangulo(kMargem, y, kUtil, h);
        g.Fonte(6);
        double yl = y + kLinhaInfo;
        for (std::size_t i = pg.infoInicio; i < pg.infoFim; ++i) {
            g.Texto(kMargem + 3, yl, info_[i]);
            yl += kLinhaInfo;
        }
    }

    void Rodape(Desenho& g) {
        std::string t;
        if (!p_.Usuario.empty()) t = "Impresso por " + p_.Usuario;
        // A DataHora of 0 means that no time was given. With a user the text reads "Impresso por
        // ... em ...", without one "Impresso em ...", and with neither the footer is left out.
        if (p_.DataHora != 0)
            t += (t.empty() ? "Impresso em " : " em ") + kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", p_.DataHora);
        if (t.empty()) return;
        g.Fonte(6);
        // The baseline lies in the 12-point strip that FimPagina keeps free.
        g.Texto(kMargem + kUtil, kAltura - kMargem - 3, t, 1);
    }

    // The watermarks, one under the other across the middle of the page.
    void MarcasDagua(Desenho& g) {
        std::vector<std::string> marcas;
        if (d_.ambiente == 2) marcas.emplace_back("SEM VALOR FISCAL");
        if (p_.ImpMarcaAguaCancelada) marcas.emplace_back("CANCELADA");
        if (p_.ImpMarcaAguaReimpNF) marcas.emplace_back("REIMPRESSÃO");
        if (!p_.TextoEmMarcaDagua.empty()) marcas.push_back(p_.TextoEmMarcaDagua);
        if (marcas.empty()) return;
        cairo_t* cr = g.cr();
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0.55, 0.55, 0.55, 0.35);
        // The marks are 60 points apart and the first moves up by half the span. Three marks have
        // baselines at about 361, 421 and 481, centred on half the page height.
        double y = kAltura / 2 - 30 * static_cast<double>(marcas.size() - 1);
        for (const auto& m : marcas) {
            // The size drops in steps of 2 from 44 until the mark fits 539.28 points, but not
            // below 8, so a very long text may still be wider.
            double tamanho = 44;
            g.Fonte(tamanho, true);
            while (tamanho > 8 && g.Largura(m) > kUtil - 20) g.Fonte(tamanho -= 2, true);
            g.Texto(kLargura / 2, y, m, 2);
            y += 60;
        }
        // Brings back the opaque source colour that was set before the marks.
        cairo_restore(cr);
    }

    // Held by reference, so the parameter object must outlive the renderer.
    const nfeutil::TDanfeParam& p_;
    DocumentoDanfe d_;
    Formatos f_;
    cairo_surface_t* logo_ = nullptr;
    std::vector<LinhaItem> itens_;
    std::vector<std::string> info_;
    std::vector<Pagina> paginas_;
};

}  // namespace

std::string RenderizaDanfePdf(const nfeutil::TDanfeParam& param) {
    // The XML is parsed before the renderer is built, so an unreadable document or another model
    // raises an error before any drawing starts.
    return Renderizador(param, danfe::LeDocumentoDanfe(param.Xml)).Pdf();
}

}  // namespace dms
