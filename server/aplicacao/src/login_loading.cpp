// What the desktop program runs on the session parameters when a user logs
// in: the branch and the user's branch, price policies and vehicle pricing
// switches, the database version, the password age, the federated sign-in
// settings and the program's updater. Every value of a statement is bound.
#include <spawn.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/mensagem_dialogo.h"
#include "dms/verifica_nova_versao.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the updater
// inherits the environment of this process.
extern char** environ;

namespace dms {

namespace {

namespace fs = std::filesystem;

// Column readers with the platform's rules: a null reads as "", 0 or false.
std::string Texto(const ConsultaCampo& c) { return c.isNull ? std::string() : c.text; }
// After trimming, only a capital "S" is true; "N", "s" and a blank all read as false.
bool SN(const ConsultaCampo& c) { return !c.isNull && kdt::Trim(c.text) == "S"; }
std::int32_t Inteiro(const ConsultaCampo& c) { return c.isNull ? 0 : kdt::StrToInt(kdt::Trim(c.text)); }
// A customer code, whole.
std::int64_t Codigo(const ConsultaCampo& c) { return c.isNull ? 0 : kdt::StrToInt64(kdt::Trim(c.text)); }
// A date-time cell carries its value in number, so its text is parsed only for the other kinds.
double Numero(const ConsultaCampo& c) {
    if (c.isNull) return 0;
    return c.isDateTime ? c.number : kdt::StrToFloat(c.text);
}
kdt::TDateTime Data(const ConsultaCampo& c) {
    if (c.isNull) return 0;
    return c.isDateTime ? c.number : kdt::StrToDateTime(c.text);
}
// Drops the time of day: 45000.75 becomes 45000, so two moments of the same day compare equal.
double Dia(kdt::TDateTime d) { return std::floor(d); }

// The column of a row by name; a null column when the answer has none.
struct Linha {
    // Only a reference is held, so the result must outlive the Linha.
    const ConsultaResultado& r;
    std::size_t i;
    // A missing column gives the shared null cell, which the readers above turn into "", 0 or
    // false. The row index is not checked, so callers make sure that linhas is not empty first.
    const ConsultaCampo& operator[](std::string_view nome) const {
        static const ConsultaCampo kNulo;
        for (std::size_t c = 0; c < r.colunas.size(); ++c)
            if (kdt::SameText(r.colunas[c], nome)) return r.linhas[i][c];
        return kNulo;
    }
    // Tells a missing column from a null one, which operator[] cannot do. VersaoBDValida relies on
    // this, because a missing release would read as 0.
    bool Tem(std::string_view nome) const {
        for (const auto& c : r.colunas)
            if (kdt::SameText(c, nome)) return true;
        return false;
    }
};

// Access by position: the index must follow the column order of the select. A missing row or a
// short one gives the null cell, so callers may read fields without testing the row first.
const ConsultaCampo& Campo(const std::optional<std::vector<ConsultaCampo>>& row, std::size_t i) {
    static const ConsultaCampo kNulo;
    return row && i < row->size() ? (*row)[i] : kNulo;
}

// Counts months on one scale, so neighbours differ by 1 even across a year end: 12/2023 is 24288
// and 01/2024 is 24289.
int MesAbsoluto(kdt::TDateTime d) { return kdt::Ano(d) * 12 + kdt::Mes(d); }

// Replaces only the first match, so repeated calls with "%s" fill the placeholders from left to
// right.
std::string Substitui(std::string texto, const std::string& marca, const std::string& valor) {
    const std::size_t p = texto.find(marca);
    if (p != std::string::npos) texto.replace(p, marca.size(), valor);
    return texto;
}

// Set once the updater has been started and not cleared here; from then on VerificaNovaVersao
// returns at once.
std::atomic<bool> gAtualizacaoIniciada{false};

// Message of the login-time operations, by the reporting rule.
void ReportaMensagem(const TAplicacao& aplicacao, const std::string& texto, TMsgDlgType tipo, bool pVeskDMS,
                     std::string& pMensagem) {
    // The order decides: in the hidden EIS mode the text goes to the log even when pVeskDMS is
    // true. pMensagem is written only on the second route and is otherwise left as it was.
    if (aplicacao.OcultoEIS()) {
        kdt::EscreveLog((fs::path(TAplicacao::HomeFolder()) / "logeis.txt").string(), texto);
    } else if (pVeskDMS) {
        pMensagem = texto;
    } else {
        MostraMensagemDialogo(texto, tipo, mbOK);
    }
}

}  // namespace

// --- branch and user ---------------------------------------------------------

bool TAplicacao::BuscaDadosRevenda(bool bLcExibeMsg) {
    // With pVeskDMS false this text is never filled; messages go to the log or to a dialog.
    std::string mensagem;
    return BuscaDadosRevendaWeb(bLcExibeMsg, false, mensagem);
}

bool TAplicacao::BuscaDadosRevendaWeb(bool bLcExibeMsg, bool pVeskDMS, std::string& pMensagem) {
    // Checks run from the broadest to the narrowest: companies, the session's company, its
    // branches, the session's branch, then the dates. The branch data is copied only after they
    // all pass. On a failure the names cleared below stay blank, while a field that is not
    // cleared, such as the CNPJ, keeps what it held.
    auto& hooks = GetAplicacaoHooks();
    SetsPbMsgTessalWeb("");
    SetRazaoSocial("");
    SetNomeFantasia("");
    SetRevendaRodape("");
    SetQtdHorasDifServidor(0);

    const ConsultaResultado empresas = hooks.ConsultaLinhas("select EMPRESA from GER_EMPRESA order by EMPRESA", {});
    // Must come before the date checks, since it loads the closing date that the month rule
    // compares with.
    VerificaDataEncerramento();

    std::string mensagem;
    TMsgDlgType tipo = mtError;
    bool resultado = false;
    bool empresaExiste = false;
    for (std::size_t i = 0; i < empresas.linhas.size(); ++i)
        empresaExiste = empresaExiste || Inteiro(Linha{empresas, i}["EMPRESA"]) == Empresa();

    if (empresas.linhas.empty()) {
        mensagem = "[Erro 2005] Nenhuma empresa cadastrada.";
    } else if (!empresaExiste) {
        mensagem = "[Erro 2006] Empresa não encontrada. Código [" + std::to_string(Empresa()) + "]";
    } else {
        const ConsultaResultado revendas = hooks.ConsultaLinhas(
            "select REVENDA, RAZAO_SOCIAL, CNPJ, CLIENTE, REVENDA_MONTADORA, NOME_FANTASIA, USA_NOME_FANTASIA_RODAPE, "
            "QDT_HORAS_DIF_SERVIDOR, MARCA, TIPO_MARCA, DIR_ARQUIVOS, DIR_ARQUIVOS_WEB, DIR_ARQUIVOS_EXPORTACAO, "
            "EXTENSAO_RELATORIO, UF, ESTPECAS_ST, IPI_VENDA, USA_PAF_ECF, HOMOLOGACAO, ID_NO_ICARROS, USA_NFCE, "
            "NFCE_ENDERECO, SISTEMA_SAT, URL_VESK_DMS, DOWNLOAD_DOC_CNPJ_REVENDA "
            "from GER_REVENDA where EMPRESA = :Empresa order by REVENDA",
            {{"Empresa", Empresa()}});
        std::optional<std::size_t> atual;
        std::string nomeEmpresa;
        for (std::size_t i = 0; i < revendas.linhas.size(); ++i) {
            const Linha l{revendas, i};
            // The company name comes from branch 1, whichever branch the session uses; without a
            // branch 1 it is empty.
            if (Inteiro(l["REVENDA"]) == 1) nomeEmpresa = Texto(l["RAZAO_SOCIAL"]);
            if (Inteiro(l["REVENDA"]) == Revenda() && !atual) atual = i;
        }
        SetNomeEmpresa(nomeEmpresa);

        if (revendas.linhas.empty()) {
            mensagem = "[Erro 2007] Nenhuma revenda cadastrada.";
        } else if (!atual) {
            mensagem = "[Erro 2008] Revenda não encontrada. Código [" + std::to_string(Revenda()) + "]";
        } else {
            const Linha r{revendas, *atual};
            // A day is 1.0, so the hour offset is divided by 24.0: 3 hours add 0.125, and at 23:00
            // that already gives the next day. An integer division would turn the same 3 hours
            // into 0.
            const double hoje = Dia(DataHora(true, false) + Inteiro(r["QDT_HORAS_DIF_SERVIDOR"]) / 24.0);

            // User 0 may change the processing date without a query; other users need a row for
            // function 247.
            bool podeAlterarData = Usuario() == 0;
            if (!podeAlterarData) {
                podeAlterarData = hooks
                                      .ConsultaPrimeiraLinha(
                                          "select USUARIO from GER_FUNCAO_USUARIO where USUARIO = :Usuario and FUNCAO = 247",
                                          {{"Usuario", Usuario()}})
                                      .has_value();
            }
            const std::string sistema = kdt::Trim(Sistema());
            // Months of processing, closing and today. Processing must fall in the month after
            // closing and not in the future, or in the closing month while that is the current
            // one. With closing in 03/2024 (24291), 04/2024 (24292) passes once today is in April
            // or later, and 05/2024 (24293) gives the warning. The four systems named in the
            // condition skip this rule.
            const int p = MesAbsoluto(DataProcessamento());
            const int c = MesAbsoluto(DataEncerramento());
            const int t = MesAbsoluto(hoje);
            // Without the permission, the processing date must be today by the branch's clock; the
            // time of day is ignored.
            if (!podeAlterarData && Dia(DataProcessamento()) != hoje) {
                mensagem = "[Erro 2454] Usuário não possui permissão para alterar a Data de Processamento.(Função 247)";
            } else if (sistema != "AFX" && sistema != "PDM" && sistema != "NFE" && sistema != "GMA" &&
                       !((p == c + 1 && p <= t) || (p == c && p == t))) {
                tipo = mtWarning;
                const int seguinte = c + 1;  // the month after the closing month
                // Turns the month count back into month and year. Taking 1 off first keeps
                // December in its own year: 24300 gives 24299 / 12 = 2024 and 24299 % 12 + 1 = 12,
                // so 12/2024, whereas 24300 / 12 would give 2025.
                const int ano = (seguinte - 1) / 12;
                const int mes = (seguinte - 1) % 12 + 1;
                mensagem = Substitui(
                    "Mês/Ano da Data de processamento não pode ser superior a dois meses que a data de encerramento. "
                    "\r\n\r\nAltere o login para Mês/Ano [%s] e execute a classificação em: [Peças - Gerenciamento "
                    "do Estoque - Planejamento - Classificação por frequência e valor] selecione as empresas e "
                    "clique em [Executar].",
                    "%s", kdt::FormatFloat("00", mes) + "/" + kdt::FormatFloat("0000", ano));
            } else {
                SetCNPJ(Texto(r["CNPJ"]));
                SetClienteRevenda(Codigo(r["CLIENTE"]));
                SetRevendaMontadora(Texto(r["REVENDA_MONTADORA"]));
                SetRazaoSocial(Texto(r["RAZAO_SOCIAL"]));
                SetNomeFantasia(Texto(r["NOME_FANTASIA"]));
                SetRevendaRodape(SN(r["USA_NOME_FANTASIA_RODAPE"]) ? Texto(r["NOME_FANTASIA"])
                                                                    : Texto(r["RAZAO_SOCIAL"]));
                SetQtdHorasDifServidor(Inteiro(r["QDT_HORAS_DIF_SERVIDOR"]));
                SetTipoMarca(Texto(r["TIPO_MARCA"]));
                std::string marca = Texto(r["MARCA"]);
                // Replaced before SetMarca, so later readers of Marca() see "ZUMA" and not the
                // stored code.
                if (marca == "QZ") marca = "ZUMA";
                SetMarca(marca);
                SetMostrarAGCO(marca == "MASS" || marca == "FEND" || marca == "VALT");
                SetDirArquivos(Texto(r["DIR_ARQUIVOS"]));
                SetDirArquivosWeb(Texto(r["DIR_ARQUIVOS_WEB"]));
                SetDirArquivosExportacao(Texto(r["DIR_ARQUIVOS_EXPORTACAO"]));
                // A null or 0 selects ".rpf"; any other number selects ".pdf".
                SetExtensao_agendaProc(Inteiro(r["EXTENSAO_RELATORIO"]) != 0 ? ".pdf" : ".rpf");
                SetUFRevenda(Texto(r["UF"]));
                SetRegime_Pecas_ST(SN(r["ESTPECAS_ST"]));
                SetTributa_IPI_Pecas(SN(r["IPI_VENDA"]));
                SetUsaPAFECF(SN(r["USA_PAF_ECF"]));
                SetHomologacao(SN(r["HOMOLOGACAO"]));
                // The presence of the id switches this on, not its value, so even a 0 counts.
                SetIntegraICarros(!r["ID_NO_ICARROS"].isNull);
                // A non-blank URLAzure wins over the address stored for the branch. The next line
                // derives the API address from the one set here, so the order of the two matters.
                SetURLVeskDMS(!kdt::Trim(URLAzure()).empty() ? URLAzure() : Texto(r["URL_VESK_DMS"]));
                SetAPIVeskDMS(kdt::SubstituiStr(URLVeskDMS(), "VeskDMSPrincipal", "VeskDMS"));
                SetDownloadDocCnpjRevenda(SN(r["DOWNLOAD_DOC_CNPJ_REVENDA"]));
                resultado = true;

                // These two read parameters by the current company and branch, so they run only
                // once both were found. A missing parameter row does not change the result, which
                // is already true.
                VerificaPolitica();
                VerificaParametrosVeiculos();
                // Relies on Marca and TipoMarca having been set above. "VW" also needs type "A",
                // while "AUDI" counts with any type.
                SetTessalVW((Marca() == "VW" && TipoMarca() == "A") || Marca() == "AUDI");
                SetUsaNFCe(SN(r["USA_NFCE"]));
                SetUrlQexClient(Texto(r["NFCE_ENDERECO"]));
                SetSistemaSAT(Inteiro(r["SISTEMA_SAT"]));
                // The extra query is made for "FORD" only; for other brands the flag is not
                // touched.
                if (Marca() == "FORD") SetUsa_FordSEIS(VerificaFordSEIS());
            }
        }
    }

    // The text is stored in the session even when bLcExibeMsg is false; that flag only decides
    // whether it is also reported.
    if (!mensagem.empty()) {
        SetsPbMsgTessalWeb(mensagem);
        if (bLcExibeMsg) ReportaMensagem(*this, mensagem, tipo, pVeskDMS, pMensagem);
    }
    return resultado;
}

bool TAplicacao::BuscaRevendaPadraoUsuario(const std::string& EmpresaAutomatico, const std::string& RevendaAutomatico,
                                           bool bLcExibeMsg) {
    std::string mensagem;
    return BuscaRevendaPadraoUsuarioWeb(EmpresaAutomatico, RevendaAutomatico, bLcExibeMsg, false, mensagem);
}

bool TAplicacao::BuscaRevendaPadraoUsuarioWeb(const std::string& EmpresaAutomatico,
                                              const std::string& RevendaAutomatico, bool bLcExibeMsg, bool pVeskDMS,
                                              std::string& pMensagem) {
    // The sort order matters: without a default mark, the first row, which has the lowest company
    // and branch, becomes the user's branch.
    const ConsultaResultado r = GetAplicacaoHooks().ConsultaLinhas(
        "select EMPRESA, REVENDA, CAIXA, IMPRESSORA, PADRAO from GER_USUARIO_REVENDA where USUARIO = :Usuario "
        "order by EMPRESA, REVENDA",
        {{"Usuario", Usuario()}});
    if (r.linhas.empty()) {
        if (bLcExibeMsg)
            ReportaMensagem(*this,
                "[Erro 2009] Nenhuma Revenda vinculada a este usuário. Comunique o administrador do sistema.",
                mtError, pVeskDMS, pMensagem);
        return false;
    }
    // With comEmpresaRevenda false, only CAIXA and IMPRESSORA are taken from the row, because the
    // caller has already set the company and branch.
    auto copia = [this](const Linha& l, bool comEmpresaRevenda) {
        if (comEmpresaRevenda) {
            SetEmpresa(Inteiro(l["EMPRESA"]));
            SetRevenda(Inteiro(l["REVENDA"]));
        }
        SetCaixaUsuarioRevenda(Inteiro(l["CAIXA"]));
        SetImpressoraUsuarioRomaneio(Inteiro(l["IMPRESSORA"]));
    };
    // Both values must be filled in to choose the branch directly; if only one is given, it is
    // ignored and the default search below decides.
    if (!kdt::Trim(EmpresaAutomatico).empty() && !kdt::Trim(RevendaAutomatico).empty()) {
        SetEmpresa(kdt::StrToInt(kdt::Trim(EmpresaAutomatico)));
        SetRevenda(kdt::StrToInt(kdt::Trim(RevendaAutomatico)));
        for (std::size_t i = 0; i < r.linhas.size(); ++i) {
            const Linha l{r, i};
            if (Inteiro(l["EMPRESA"]) == Empresa() && Inteiro(l["REVENDA"]) == Revenda()) {
                copia(l, false);
                break;
            }
        }
        return true;
    }
    // The first row is a provisional choice that the first row marked PADRAO replaces. With 1/1,
    // 1/2 marked and 2/1 marked, the result is 1/2.
    copia(Linha{r, 0}, true);
    for (std::size_t i = 0; i < r.linhas.size(); ++i) {
        const Linha l{r, i};
        if (SN(l["PADRAO"])) {
            copia(l, true);
            break;
        }
    }
    return true;
}

void TAplicacao::VerificaDataEncerramento() {
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select DATA_ENCERRAMENTO, PECA_MAIS_DE_UMA_TRIBUTACAO from PEC_PARAMETRO "
        "where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    // Without a parameter row, the closing date and the Bitributacao flag keep their earlier
    // values.
    if (!row) return;
    SetDataEncerramento(Data(Campo(row, 0)));
    SetBitributacao(SN(Campo(row, 1)));
}

void TAplicacao::VerificaPolitica() {
    auto& hooks = GetAplicacaoHooks();
    // Starts switched off, so a branch without a parameter row ends with no price policy, zero
    // percentages and empty descriptions.
    SetUsa_Politica_Preco(false);
    auto usuario = hooks.ConsultaPrimeiraLinha("select POLITICA_VENDAPC from GER_USUARIO where USUARIO = :Usuario",
                                               {{"Usuario", Usuario()}});
    SetPolitica_Unica(Texto(Campo(usuario, 0)));

    auto row = hooks.ConsultaPrimeiraLinha(
        "select PCT_POLITICA_1, PCT_POLITICA_2, PCT_POLITICA_3, PCT_POLITICA_4, "
        "DES_POLITICA_1, DES_POLITICA_2, DES_POLITICA_3, DES_POLITICA_4, "
        "PCT_POLITICA1_GAR, PCT_POLITICA2_GAR, PCT_POLITICA3_GAR, PCT_POLITICA4_GAR "
        "from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    double pct[4] = {0, 0, 0, 0};
    std::string des[4];
    if (row) {
        // The positions follow the select: 0 to 3 are the percentages, 4 to 7 the descriptions and
        // 8 to 11 the GAR percentages. Changing the column list means changing these offsets too.
        for (int i = 0; i < 4; ++i) {
            pct[i] = Numero(Campo(row, i));
            des[i] = Texto(Campo(row, 4 + i));
        }
        bool usa = false;
        // Values within 0.00001 of zero count as zero, and fabs lets negative percentages switch
        // the policies on. The GAR percentages matter only for this switch and are not stored.
        for (int i = 0; i < 4; ++i) usa = usa || std::fabs(pct[i]) > 0.00001 || std::fabs(Numero(Campo(row, 8 + i))) > 0.00001;
        SetUsa_Politica_Preco(usa);
        // Stored as fractions, so 5 becomes 0.05. This has to follow the test above, whose limit
        // is meant for the raw percentages.
        for (double& p : pct) p /= 100.0;
    }
    SetPolitica_1(pct[0]);
    SetPolitica_2(pct[1]);
    SetPolitica_3(pct[2]);
    SetPolitica_4(pct[3]);
    SetDes_Politica_1(des[0]);
    SetDes_Politica_2(des[1]);
    SetDes_Politica_3(des[2]);
    SetDes_Politica_4(des[3]);

    // A current policy from 1 to 4 survives while policies are in use; anything else is reset to
    // 0, meaning none.
    if (!Usa_Politica_Preco() || Politica_Atual() < 1 || Politica_Atual() > 4) SetPolitica_Atual(0);

    // The values are fractions by now, so the same limit stands for 0.001 percent. Unlike the
    // earlier test, negative values and the GAR percentages do not count. The user's own policy
    // replaces the current one only when some percentage passes here.
    const bool algumaPolitica = pct[0] > 0.00001 || pct[1] > 0.00001 || pct[2] > 0.00001 || pct[3] > 0.00001;
    if (!kdt::Trim(Politica_Unica()).empty() && algumaPolitica) {
        SetPolitica_Atual(kdt::StrToInt(kdt::Trim(Politica_Unica())));
        SetUsa_Politica_Preco(true);
    }
}

void TAplicacao::VerificaParametrosVeiculos() {
    // Both switches are cleared first, so a missing row, a null or any value other than "S" leaves
    // them off.
    SetUsa_Preco_Pacote(false);
    SetUsa_Preco_Edicao(false);
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select UTILIZA_PRECO_PACOTE, UTILIZA_PRECO_EDICAO from VEI_PARAMETRO "
        "where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    if (!row) return;
    if (SN(Campo(row, 0))) SetUsa_Preco_Pacote(true);
    if (SN(Campo(row, 1))) SetUsa_Preco_Edicao(true);
}

bool TAplicacao::VerificaFordSEIS() {
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select ISNULL(UTILIZA_FORDSEIS, 'N') UTILIZA_FORDSEIS from FOR_PARAMETRO "
        "where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    // Any value other than "N" counts as yes. The select turns a null into "N", and a missing row
    // gives false.
    return row && kdt::Trim(Texto(Campo(row, 0))) != "N";
}

bool TAplicacao::NaoUsaContabilidade() {
    // Once a row has been read, its answer is reused without another query. A missing row is not
    // remembered, so the next call asks again.
    if (fNaoUsaContabilidadeLido) return fNaoUsaContabilidade;
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select NAO_USA_CONTABILIDADE from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    if (row) {
        fNaoUsaContabilidade = SN(Campo(row, 0));
        fNaoUsaContabilidadeLido = true;
    }
    return fNaoUsaContabilidade;
}

std::string TAplicacao::BuscaCnpjBase(const std::string& PCNPJ) const {
    const std::string cnpj = kdt::Trim(PCNPJ);
    // Drops the last six digits, the branch number and the check digits: 12345678000195 gives
    // 12345678. The cast keeps the subtraction signed, so a text shorter than six characters gives
    // a negative count and not a huge one.
    return kdt::Copy(cnpj, 1, static_cast<long>(kdt::Length(cnpj)) - 6);
}

// --- database version, password and sign-in ------------------------------------

bool TAplicacao::VersaoBDValida() {
    auto& hooks = GetAplicacaoHooks();
    // An automatic login needs both a menu and a process name. It holds back the error messages
    // below and is passed to the updater as its silent mode.
    const bool automatico = !MenuLoginAutomatico().empty() && !ProcessoLoginAutomatico().empty();
    // Needed only to fill the parameter: with pVeskDMS false, ReportaMensagem does not write to
    // it.
    std::string semRetorno;

    auto teste = hooks.ConsultaPrimeiraLinha(
        "select REVENDA from GER_REVENDA where CNPJ in (select CNPJ_EMPRESA_DESENV from GER_EMPRESA_DESENVOLVEDORA) "
        "or CNPJ = :CnpjDesenvolvedora",
        {{"CnpjDesenvolvedora", CnpjDesenvolvedora()}});
    // A database counts as a test base when at least one branch has a CNPJ of the developing
    // company.
    const bool baseTeste = teste.has_value();

    const std::string sqlVersao = "select * from GER_DBVERSAO where VERSAO is not null";
    ConsultaResultado versao = hooks.ConsultaLinhas(sqlVersao, {});
    // Only test bases are offered the automatic version change. The emptiness test must come
    // before row 0 is read.
    if (baseTeste && !versao.linhas.empty() && Texto(Linha{versao, 0}["VERSAO"]) != VersaoBD()) {
        std::string pergunta =
            "Atenção: Esta mensagem é exibida apenas em base de testes internos (vinculadas ao CNPJ da Vesk). "
            "\r\n\r\nIdentificamos que o executável não é da mesma versão do banco de dados. \r\nVersão executável: "
            "[%s] \r\nVersão banco de dados : [%s]\r\n\r\nSerá atualizado automaticamente a versão do banco de "
            "dados para a versão do executável. Assegure que o script da versão [%s] já foi executado para essa "
            "base. \r\n\r\nDeseja continuar? ";
        // The three calls fill the placeholders in order: program version, database version,
        // program version again.
        pergunta = Substitui(pergunta, "%s", VersaoBD());
        pergunta = Substitui(pergunta, "%s", Texto(Linha{versao, 0}["VERSAO"]));
        pergunta = Substitui(pergunta, "%s", VersaoBD());
        if (MostraMensagemDialogo(pergunta, mtConfirmation, mbYes | mbNo) != mrYes) {
            // The desktop program closes here; the server only refuses the version.
            return false;
        }
        std::string nova = VersaoBD();
        // The version is written with a point: "5,03" would be stored as "5.03". Only the first
        // comma is changed.
        if (auto virgula = nova.find(','); virgula != std::string::npos) nova[virgula] = '.';
        hooks.Executa("update GER_DBVERSAO set VERSAO = :Versao where VERSAO is not null", {{"Versao", nova}});
        // Read again so that the checks below judge the row just updated and not the old copy.
        versao = hooks.ConsultaLinhas(sqlVersao, {});
    }

    bool valida = false;
    std::string versaoBanco;
    if (!versao.linhas.empty()) {
        versaoBanco = Texto(Linha{versao, 0}["VERSAO"]);
        // A database version with the letter T is accepted as the same version without it, so
        // "5.03T" matches a program at "5.03".
        const std::string semT = kdt::SubstituiStr(kdt::SubstituiStr(versaoBanco, "T", ""), "t", "");
        valida = versaoBanco == VersaoBD() || semT == VersaoBD();
    }

    bool resultado = valida;
    if (valida) {
        const Linha l{versao, 0};
        const int release = kdt::StrToInt(kdt::Trim(ReleaseBD()));
        // Either release column may be present, and one that is behind is enough to refuse. Tem is
        // needed because a missing column would read as 0 and look older than any positive
        // release.
        const bool atrasada = (l.Tem("RELEASE") && Inteiro(l["RELEASE"]) < release) ||
                              (l.Tem("RELEASE_BANCO") && Inteiro(l["RELEASE_BANCO"]) < release);
        if (atrasada) {
            resultado = false;
            // The release is padded to four digits in the script name: 12 gives
            // Script_Complementar_05030012.exe.
            if (!automatico)
                ReportaMensagem(*this, "É necessário executar o script [Script_Complementar_0503" +
                                    kdt::FormatFloat("0000", release) + ".exe]",
                                mtError, false, semRetorno);
            // Forcar is true, so the updater is tried even when the file dates show nothing newer.
            // Its outcome is ignored: this login is refused either way.
            VerificaNovaVersao(DirAtualizacao(), kdt::GetDLLName(), "", true, automatico);
        }
    } else {
        if (!automatico) {
            std::string erro =
                "[Erro 2003] Versão do banco de dados incorreta. \r\n\r\nClique em OK e aguarde atualização do "
                "sistema, caso não ocorra, comunique o administrador do sistema.\r\n\r\nVersão executável: [%s] "
                "\r\nVersão banco de dados: [%s] ";
            erro = Substitui(erro, "%s", VersaoBD());
            erro = Substitui(erro, "%s", versaoBanco);
            ReportaMensagem(*this, erro, mtError, false, semRetorno);
        }
        VerificaNovaVersao(DirAtualizacao(), kdt::GetDLLName(), "", true, automatico);
    }

    // Runs for valid and refused versions alike, except after a "no" to the test-base question,
    // which returns earlier. It does not affect the result.
    CarregaAutenticacaoFederada();
    return resultado;
}

bool TAplicacao::VerificaTrocaSenha() {
    // The password rules are read from company 1, branch 1, whatever branch the session uses.
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select TROCA_SENHA_PERIODICA, QTDE_DIAS_TROCA_SENHA, QTDE_DIAS_AVISA_TROCA from GER_REVENDA "
        "where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", 1}, {"Revenda", 1}});
    SetUsuarioSenhaExpirada(false);
    // A missing row reads as null and so as "not in use". With no date of a last change there is
    // nothing to count from, so the user is not asked.
    if (!SN(Campo(row, 0)) || DtaUltTrocaSenha() == 0) return false;

    const double vencimento = DtaUltTrocaSenha() + Inteiro(Campo(row, 1));
    const double hoje = DataAtualBanco();
    int resposta;
    // The due day itself already counts as expired: a change on day 100 with 90 days allowed
    // expires on day 190.
    if (hoje >= vencimento) {
        SetUsuarioSenhaExpirada(true);
        resposta = MostraMensagemDialogo("Sua Senha expirou.\r\nDeseja alterá-la agora?", mtWarning, mbYes | mbNo);
    } else {
        // Whole days left. If the password is due on day 190 with 5 days of notice, day 185 leaves
        // 5 and asks, while day 184 leaves 6 and returns without a question.
        const long dias = static_cast<long>(vencimento - hoje);
        if (dias > Inteiro(Campo(row, 2))) return false;
        resposta = MostraMensagemDialogo(
            "Sua Senha expira em [" + std::to_string(dias) + "] dias.\r\nDeseja alterá-la agora?", mtWarning,
            mbYes | mbNo);
    }
    // The return value says that the question was shown, not how it was answered; the answer is in
    // UsuarioTrocaSenha. The earlier false returns leave that flag untouched.
    SetUsuarioTrocaSenha(resposta == mrYes);
    return true;
}

bool TAplicacao::BuscaUsuarioAutenticacaoFederada(const std::string& email) {
    // Cleared before the query, so a failed search or an exception cannot leave the previous user
    // in place; -1 marks "none".
    SetUsuarioAutenticacaoFederada({-1, "", ""});
    // Both sides are put in upper case, so the case of the address does not matter.
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select USUARIO, LOGIN, SENHA from GER_USUARIO where UPPER(EMAIL) = UPPER(:Email)", {{"Email", email}});
    if (!row) return false;
    SetUsuarioAutenticacaoFederada({Inteiro(Campo(row, 0)), Texto(Campo(row, 1)), kdt::DeCript(Texto(Campo(row, 2)))});
    return true;
}

void TAplicacao::CarregaAutenticacaoFederada() {
    // A database error here must not stop the login: it is caught and federated sign-in is
    // switched off. A missing row ends the same way, because the null cells read as false and "".
    try {
        auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
            "select AUTENTICACAO_FEDERADA, ESCOPO_AUTH_FEDERADA, URL_CALLBACK_DESKTOP, URL_CALLBACK_WEB, TENANT_ID, "
            "APPLICATION_ID from GER_EMPRESA where EMPRESA = :Empresa",
            {{"Empresa", 1}});
        SetUtilizaAutenticacaoFederada(SN(Campo(row, 0)));
        Setscopo(Texto(Campo(row, 1)));
        SetUrl_Callback_Desktop(Texto(Campo(row, 2)));
        SetUrl_Callback_Web(Texto(Campo(row, 3)));
        SetTenand_id(Texto(Campo(row, 4)));
        SetApplication_id(Texto(Campo(row, 5)));
    } catch (const std::exception&) {
        // An exception can come after some of the setters have run, so all six values are reset to
        // avoid a half-filled setup.
        SetUtilizaAutenticacaoFederada(false);
        Setscopo("");
        SetUrl_Callback_Desktop("");
        SetUrl_Callback_Web("");
        SetTenand_id("");
        SetApplication_id("");
    }
}

kdt::TDateTime TAplicacao::DataAtualBanco() {
    auto& hooks = GetAplicacaoHooks();
    if (BancoDados() == "ORACLE") {
        // The text holds no time of day, so the parsed result is a whole day, as on the other
        // branch.
        auto row = hooks.ConsultaPrimeiraLinha("select TO_CHAR(SYSDATE, 'DD/MM/RRRR') from DUAL", {});
        return kdt::StrToDate(kdt::Trim(Texto(Campo(row, 0))));
    }
    // GER_DBVERSAO only supplies a row to select from; its own columns are not read.
    auto row = hooks.ConsultaPrimeiraLinha(
        "SELECT cast(CURRENT_TIMESTAMP as date) Campo1 from GER_DBVERSAO where VERSAO is not null", {});
    // Throws because a null would become day 0, and VerificaTrocaSenha would then see every
    // password as far from expiring.
    if (!row || Campo(row, 0).isNull)
        throw std::runtime_error("Não foi possível ler a data do banco de dados (GER_DBVERSAO sem versão).");
    return Dia(Data(Campo(row, 0)));
}

// --- updater ---------------------------------------------------------------------

// The desktop program's libraries are Windows files with no counterpart here,
// so only the program itself is compared and handed to the updater.
bool VerificaNovaVersao(const std::string& DirAtualizacao, const std::string& ExePath, const std::string& MenuWeb,
                        bool Forcar, bool Silencioso) {
    // True means that an update has been started, now or by an earlier call, so a second updater
    // is not launched.
    if (gAtualizacaoIniciada.load()) return true;
    // With this error code, the filesystem checks report a failure through their result and do not
    // throw.
    std::error_code ec;
    if (DirAtualizacao.empty() || !fs::is_directory(DirAtualizacao, ec)) {
        if (!Silencioso)
            MostraMensagemDialogo(
                "Não foi possível localizar o diretório configurado para verificar se há nova versão do Vesk DMS."
                "\r\nConfigure-o para poder utilizar o sistema.",
                mtError, mbOK);
        return false;
    }
    const fs::path exe(ExePath);
    // The candidate is the file of the same name in the update folder.
    const fs::path nova = fs::path(DirAtualizacao) / exe.filename();
    bool maisNova = false;
    // Both files must exist before their times are compared; otherwise nothing counts as newer,
    // and only Forcar lets the method go on.
    if (fs::is_regular_file(nova, ec) && fs::exists(exe, ec))
        maisNova = fs::last_write_time(nova, ec) > fs::last_write_time(exe, ec);
    if (!maisNova && !Forcar) return false;

    // The updater is looked for beside the program, not in the update folder.
    const std::string updater = (exe.parent_path() / "KDTUpd.exe").string();
    // The order is what the updater receives: its own path first, by convention, then the new
    // file, then the file to replace. The optional arguments follow.
    std::vector<std::string> args{updater, nova.string(), exe.string()};
    if (Silencioso) args.emplace_back("EAgenda");
    if (!MenuWeb.empty()) args.push_back("MENUWEB=" + MenuWeb);
    std::vector<char*> argv;
    // argv only points into the strings of args, so args must be complete before this loop and
    // stay unchanged until the spawn. The closing null pointer is required to mark the end of the
    // list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    bool iniciou = false;
    if (fs::is_regular_file(updater, ec)) {
        pid_t pid = 0;
        // posix_spawn returns 0 on success and does not wait for the child, so this process goes
        // on while the updater runs.
        iniciou = posix_spawn(&pid, updater.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    }
    if (iniciou) {
        // Set only after a successful start, so a failed attempt can be repeated by a later call.
        gAtualizacaoIniciada.store(true);
        return true;
    }
    if (!Silencioso)
        MostraMensagemDialogo(
            "[Erro 2099] Não foi possível realizar a atualização do Vesk DMS.\r\nArquivo KDTUpd.exe não encontrado.",
            mtError, mbOK);
    return false;
}

}  // namespace dms
