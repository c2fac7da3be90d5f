// Fiscal printer (ECF) control files: the check before a coupon is printed,
// the rewrite of a control file and the printer's last Z reduction.
//
// A control file lives in the folder a cash register of the session's branch
// names (FIN_CAIXA.PASTA_ARQ_CRIPTOGRF_ECF), resolved under the server's data
// folder: the stored folder's names are taken below that folder (a drive
// letter and leading separators are dropped), ".." is refused and no
// symbolic link is followed. Its first two lines go through the server's keyed
// cipher (kdt::Cript), which gives a new text on every call, so the lines are
// compared deciphered.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"

namespace dms {

namespace fs = std::filesystem;

namespace {

// A serial of four characters or fewer is used whole, which also keeps the substr position from
// wrapping below zero.
std::string Ultimos4(const std::string& serie) { return serie.size() <= 4 ? serie : serie.substr(serie.size() - 4); }

// A serial ending in 4567 gives "Imp_4567.txt". Serials with the same ending share a name, so it
// is the full serial inside the file that tells printers apart.
std::string NomeArquivo(const std::string& serie) { return "Imp_" + Ultimos4(serie) + ".txt"; }

// The grand total as the check reads it: two decimals, no comma, 18 digits.
std::string FormaGT(double gt) {
    // Writing and checking the control file both use this form, and the check compares text, so
    // any change here makes the files already written differ. 1234.5 becomes "1234.50" and then
    // "123450" before it is brought to 18 places.
    std::string s = fmt::format("{:.2f}", gt);
    std::string sem;
    for (char c : s)
        if (c != '.' && c != ',') sem += c;
    return kdt::VerificaTamanho(sem, 18, "N");
}

// A decimal number written with a comma or a point ("1234,5").
double Numero(const std::string& texto) {
    // Blank or unreadable text counts as 0, so a missing amount compares as zero instead of
    // stopping the check.
    std::string t = kdt::Trim(texto);
    for (char& c : t)
        if (c == ',') c = '.';
    if (t.empty()) return 0;
    try {
        return std::stod(t);
    } catch (const std::exception&) {
        return 0;
    }
}

// Text that does not start with a number, or a number too large for int, gives 0, the same value
// as the "0" defaults of RetornaDadosUltimaRedZTessal.
int Inteiro(const std::string& texto) {
    try {
        return std::stoi(kdt::Trim(texto));
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> LeLinhas(const fs::path& arquivo) {
    // O_NOFOLLOW makes the open itself fail on a symbolic link, so the rule holds even if the file
    // is swapped after the caller's lstat.
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Não foi possível ler o arquivo " + arquivo.filename().string() + ".");
    std::string conteudo;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read error discards what was already read, so a partial file is never taken for a
        // whole one.
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("Não foi possível ler o arquivo " + arquivo.filename().string() + ".");
        }
        if (n == 0) break;
        conteudo.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> linhas;
    std::string atual;
    for (std::size_t i = 0; i < conteudo.size(); ++i) {
        const char c = conteudo[i];
        if (c == '\n' || c == '\r') {
            linhas.push_back(atual);
            atual.clear();
            // CR LF is one line end, so the LF is skipped; otherwise each such line would be
            // followed by an empty one and the serial, total and MD5 would shift position. Empty
            // lines in the file are kept for the same reason.
            if (c == '\r' && i + 1 < conteudo.size() && conteudo[i + 1] == '\n') ++i;
        } else {
            atual += c;
        }
    }
    // Only a last line without a terminator is still pending here; a file ending in a line break
    // gains no extra line.
    if (!atual.empty()) linhas.push_back(atual);
    return linhas;
}

void GravaLinhas(const fs::path& arquivo, const std::vector<std::string>& linhas) {
    // A file that is already gone is fine, hence the ENOENT exception. Any other failure stops
    // before the new file is created.
    if (::unlink(arquivo.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("Não foi possível regravar o arquivo " + arquivo.filename().string() + ".");
    // O_EXCL requires that the name be free, so the lines go into a newly created file and never
    // into something put there after the unlink. Mode 0600 keeps it to the owning account.
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string() + ".");
    std::string conteudo;
    for (const std::string& l : linhas) conteudo += l + "\r\n";
    // write may accept only part of the buffer, so feito marks where the next call resumes.
    std::size_t feito = 0;
    while (feito < conteudo.size()) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string() + ".");
        }
        feito += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as part of the
    // write.
    if (::close(fd) != 0)
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.filename().string() + ".");
}

// A stored folder resolved under the data folder; std::runtime_error for ".."
// or a symbolic link on the way.
fs::path ResolvePasta(const std::string& pasta) {
    // A stored folder such as "C:\Vesk\Ecf\" splits into "C:", "Vesk" and "Ecf"; the drive goes,
    // and the result is Vesk/Ecf below the data folder.
    std::vector<std::string> nomes;
    std::string atual;
    // Names are trimmed before the tests, so " .. " is refused as well. Empty names, from leading,
    // doubled or trailing separators, and "." add nothing to the path.
    auto fecha = [&] {
        const std::string n = kdt::Trim(atual);
        atual.clear();
        if (n.empty() || n == ".") return;
        if (n == "..") throw std::runtime_error("Pasta do arquivo de controle da impressora fiscal inválida: " + pasta);
        nomes.push_back(n);
    };
    for (char c : pasta) {
        if (c == '/' || c == '\\')
            fecha();
        else
            atual += c;
    }
    // The last name has no separator after it, so it must be closed here.
    fecha();
    // Only a first name of exactly two characters counts as a drive. Something like "C:dir" stays
    // and is refused below for its colon.
    if (!nomes.empty() && nomes.front().size() == 2 && nomes.front()[1] == ':') nomes.erase(nomes.begin());
    fs::path caminho = fs::path(TAplicacao::HomeFolder());
    for (const std::string& n : nomes) {
        // The unsigned type matters: as signed char, the bytes of accented letters would be
        // negative and fail the control character test.
        for (const unsigned char c : n)
            if (c < 0x20 || c == ':')
                throw std::runtime_error("Pasta do arquivo de controle da impressora fiscal inválida: " + pasta);
        caminho /= n;
        // Each level is tested as it is added, because lstat looks only at the last name of a path
        // and follows links in the ones before it. A level that does not exist passes; the callers
        // find out when they look for the file.
        struct stat st {};
        if (::lstat(caminho.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw std::runtime_error("Pasta do arquivo de controle da impressora fiscal inválida: " + pasta);
    }
    return caminho;
}

void Avisa(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json("mtWarning#$#" + texto));
}

}  // namespace

// Accepts only a folder text that some cash register of the session's branch has stored, then
// resolves it. It throws for a blank text even if a register has a blank folder.
std::string TdmFuncoesGeraisServer::PastaControleEcf(const std::string& pasta) {
    const int caixas = Db().Query(
                               "select count(*) from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                               "PASTA_ARQ_CRIPTOGRF_ECF = :Pasta",
                               {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Pasta", pasta}})
                           .Scalar<int>();
    if (kdt::Trim(pasta).empty() || caixas == 0)
        throw std::runtime_error("A pasta [" + pasta +
                                 "] não é a pasta do arquivo criptografado da impressora fiscal de nenhum caixa "
                                 "desta revenda.");
    return ResolvePasta(pasta).string();
}

void TdmFuncoesGeraisServer::AtualizaVendaBrutaEcf(const std::string& PPastaArqCriptECF, const std::string& PSerieECF,
                                                   double PGrandeTotal) {
    const fs::path arquivo = fs::path(PastaControleEcf(PPastaArqCriptECF)) / NomeArquivo(PSerieECF);
    struct stat st {};
    // lstat describes a link itself, so a symbolic link is not a regular file here and is refused
    // like a missing one.
    if (::lstat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("Arquivo de controle " + arquivo.filename().string() + " não encontrado.");
    std::vector<std::string> linhas = LeLinhas(arquivo);
    if (linhas.empty() || linhas[0].empty()) {
        if (linhas.empty())
            linhas.push_back(kdt::Cript(PSerieECF));
        else
            linhas[0] = kdt::Cript(PSerieECF);
    }
    const std::string gt = kdt::Cript(FormaGT(PGrandeTotal));
    if (linhas.size() >= 2)
        linhas[1] = gt;
    else
        linhas.push_back(gt);
    const std::string md5 = Aplicacao->sPbCodigoMD5();
    if (linhas.size() >= 3)
        linhas[2] = md5;
    else
        linhas.push_back(md5);
    GravaLinhas(arquivo, linhas);
}

void TdmFuncoesGeraisServer::RetornaDadosUltimaRedZTessal(const std::string& Pimpressora, std::string& PDataReducao,
                                                          std::string& PUltimaContadorReducaoZ,
                                                          std::string& PUltimaContadorCOO,
                                                          std::string& PUltimaContadorCRO,
                                                          std::string& PUltimaVendaBruta) {
    // A printer with no reduction yet returns zeros, which PodeRecomporArquivoEcfSC compares like
    // any other counters.
    PUltimaContadorReducaoZ = PUltimaContadorCOO = PUltimaContadorCRO = PUltimaVendaBruta = "0";
    db::Params chave{{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Impressora", Pimpressora}};
    // max over no rows still returns one row holding null, so the null test below is what detects
    // a printer without reductions.
    auto data = Db().Query(
                        "select max(DTA_REDUCAO) from FAT_IMP_FISCAL_REDUCAOZ where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and IMPRESSORA = :Impressora",
                        chave)
                    .OptionalScalarValue();
    double dia = 0;
    if (data && !data->IsNull() && data->AsDateTime() > 0) {
        dia = data->AsDateTime();
        db::Params p = chave;
        p.Add("Data", db::Value::Date(dia));
        auto r = Db().Query(
                         "select CREDUCOES_Z, NUM_COO, VENDA_BRUTA, NUM_CRO from FAT_IMP_FISCAL_REDUCAOZ where "
                         "EMPRESA = :Empresa and REVENDA = :Revenda and IMPRESSORA = :Impressora and "
                         "DTA_REDUCAO = :Data",
                         p)
                     .OptionalRow();
        if (r) {
            PUltimaContadorReducaoZ = (*r)["CREDUCOES_Z"].AsString();
            PUltimaContadorCOO = (*r)["NUM_COO"].AsString();
            PUltimaVendaBruta = (*r)["VENDA_BRUTA"].AsString();
            PUltimaContadorCRO = (*r)["NUM_CRO"].AsString();
        }
    }
    // The date is always filled in; without a reduction it is the text of date zero.
    PDataReducao = db::Value::DateTime(dia).AsString();
}

// Decides whether a control file that fails the check may be rewritten from the printer's record,
// using the last Z reduction as evidence. PConteudo is the raw line that failed; PSerieOuValor is
// "S" for the serial line and "V" for the total and MD5 lines.
bool TdmFuncoesGeraisServer::PodeRecomporArquivoEcfSC(int PContadorReducaoZ, int PContadorCRO, double PVendaBruta,
                                                      const std::string& PConteudo, const std::string& PSerieOuValor,
                                                      const std::string& PImpressora) {
    std::string data, z, coo, cro, venda;
    RetornaDadosUltimaRedZTessal(PImpressora, data, z, coo, cro, venda);
    // This comes before the content test, so a line that holds a wrong value may also be replaced:
    // with CRO 3 in the last reduction and 4 in the printer's record, the answer is yes. It does
    // not apply to the serial line.
    if (Inteiro(cro) < PContadorCRO && PSerieOuValor == "V") return true;
    // Otherwise only an empty or missing line can be rebuilt, and only if both counters and the
    // gross sale agree with the last reduction.
    if (!PConteudo.empty()) return false;
    if (PContadorReducaoZ != Inteiro(z) || PContadorCRO != Inteiro(cro)) return false;
    // Amounts are compared in whole cents, because values such as 10.10 have no exact binary form
    // and a direct comparison could fail.
    return std::llround(PVendaBruta * 100) == std::llround(Numero(venda) * 100);
}

// The checks run in a fixed order and stop at the first failure: registration data, file, serial,
// grand total, today's Z reduction, MD5. A permitted rewrite returns true at once, without running
// the checks after it.
bool TdmFuncoesGeraisServer::ImpressoraFiscalOK(const std::string& PCaixa, transport::Callback* cbPfMensagem) {
    auto caixa = Db().Query(
                         "select C.PASTA_ARQ_CRIPTOGRF_ECF, coalesce(I.VAL_GRANDE_TOTAL_ECF, 0) GT, I.NUMERO_SERIE, "
                         "I.CREDUCOES_Z, I.NUM_CRO, I.VENDA_BRUTA, I.IMPRESSORA from FIN_CAIXA C "
                         "left join FAT_IMPRESSORA_FISCAL I on I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA and "
                         "I.IMPRESSORA = C.IMPRESSORA where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                         "C.CAIXA = :Caixa",
                         {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Caixa", PCaixa}})
                     .OptionalRow();
    // An unknown cash register is the one refusal that sends no message.
    if (!caixa) return false;
    const std::string pasta = (*caixa)["PASTA_ARQ_CRIPTOGRF_ECF"].AsString();
    const double gt = (*caixa)["GT"].AsFloat();
    const std::string serie = (*caixa)["NUMERO_SERIE"].AsString();
    const int reducoesZ = (*caixa)["CREDUCOES_Z"].AsInteger();
    const int cro = (*caixa)["NUM_CRO"].AsInteger();
    const double vendaBruta = (*caixa)["VENDA_BRUTA"].AsFloat();
    const std::string impressora = (*caixa)["IMPRESSORA"].AsString();

    // A register without a printer also ends here, since the left join then gives a grand total of
    // 0.
    if (kdt::Trim(pasta).empty() || kdt::Trim(serie).empty() || gt == 0) {
        Avisa(cbPfMensagem,
              "Verifique se os seguintes campos estão preenchidos no cadastro da sua impressora fiscal:\r"
              "<Número de Série>, <Valor do grande total>, ou <Pasta do arq.criptografado  da impr.fiscal-com "
              "\"\\\" no final.> \r do cadastro do seu caixa! ");
        return false;
    }
    // nome keeps the folder as it was stored and serves only the messages; the file is opened
    // through arquivo, the resolved path.
    const std::string nome = pasta + NomeArquivo(serie);
    const fs::path arquivo = ResolvePasta(pasta) / NomeArquivo(serie);
    struct stat st {};
    if (::lstat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Avisa(cbPfMensagem,
              "[Erro 2417] Arquivo de controle com o nro. de série da impressora criptografado: [" + nome +
                  "] \rnão foi encontrado no diretório onde está o seu Aplicativo!\rEntre em contato com o RC Vesk "
                  "para obtê-lo,\re cole-o no diretório onde está o seu Aplicativo!\rÉ necessário ter esta "
                  "informação para impressão do cupom.");
        return false;
    }
    const std::vector<std::string> linhas = LeLinhas(arquivo);
    // A file with fewer lines gives empty text for the missing ones, so a missing line and an
    // empty one are treated alike.
    auto linha = [&](std::size_t i) { return i < linhas.size() ? linhas[i] : std::string(); };
    // The folder goes in as stored, since AtualizaVendaBrutaEcf looks that text up and resolves it
    // again. Errors in the rewrite reach the caller as exceptions, not as false.
    auto recompoe = [&] {
        AtualizaVendaBrutaEcf(pasta, serie, gt);
        return true;
    };

    const std::string linha1 = linha(0);
    const std::string serieArquivo = linha1.empty() ? std::string() : kdt::DeCript(linha1);
    if (linha1.empty() || serieArquivo != serie) {
        // Only an empty serial line can be rebuilt. One holding another printer's serial is always
        // refused, whatever the counters say.
        if (linha1.empty() && PodeRecomporArquivoEcfSC(reducoesZ, cro, vendaBruta, linha1, "S", impressora))
            return recompoe();
        Avisa(cbPfMensagem, "[Erro 2526] Série criptografada, lida do arquivo [" + nome + "] Série = [" + serieArquivo +
                                "] \r\nnão é igual à série da impressora fiscal que está sendo usada: [" + serie +
                                "] \r\nConteúdo do arquivo [" + nome +
                                "] não está de acordo \r\ncom as informações da impressora fiscal que está sendo "
                                "utilizada agora! \rÉ necessário ter coerência entre as informações do arquivo [" +
                                nome + "]e a sua impressora fiscal.");
        return false;
    }

    const std::string linha2 = linha(1);
    const std::string gtArquivo = linha2.empty() ? std::string() : kdt::DeCript(linha2);
    // The total is compared as text in the form used for writing, so both sides carry two decimals
    // without a separator.
    const std::string gtConferido = FormaGT(gt);
    if (gtArquivo != gtConferido) {
        if (PodeRecomporArquivoEcfSC(reducoesZ, cro, vendaBruta, linha2, "V", impressora)) return recompoe();
        Avisa(cbPfMensagem, "[Erro 2420] Valor da Grande Total (GT) criptografado, lido do arquivo [" + nome +
                                "]  Valor = [" + gtArquivo +
                                "] \rnão é igual ao valor da venda bruta da impressora fiscal que está sendo usada: [" +
                                gtConferido + "] \rConteúdo do arquivo [" + nome +
                                "] não está de acordo \rcom as informações da impressora fiscal que está sendo "
                                "utilizada agora! \rÉ necessário ter coerência entre as informações do arquivo [" +
                                nome + "]  e a sua impressora fiscal.");
        return false;
    }

    auto ultima =
        Db().Query(
                "select max(DTA_REDUCAO) from FAT_IMP_FISCAL_REDUCAOZ where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and IMPRESSORA = :Impressora",
                {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Impressora", impressora}})
            .OptionalScalarValue();
    // Date values count days with the time as the fraction, so floor leaves the day: 45000.75 and
    // 45000 are the same date. A printer with no reduction skips this test.
    if (ultima && !ultima->IsNull() &&
        std::floor(ultima->AsDateTime()) == std::floor(static_cast<double>(Aplicacao->DataProcessamento()))) {
        Avisa(cbPfMensagem,
              "Redução Z já foi emitida para o dia de hoje! Não será mais possível gerar novos DAV´s ou "
              "Pré-vendas!");
        return false;
    }

    const std::string linha3 = linha(2);
    const std::string md5 = Aplicacao->sPbCodigoMD5();
    if (Aplicacao->UsaPAFECF() && linha3.substr(0, 32) != md5.substr(0, 32)) {
        if (PodeRecomporArquivoEcfSC(reducoesZ, cro, vendaBruta, linha3, "V", impressora)) return recompoe();
        Avisa(cbPfMensagem, "[Erro 2625] Número do MD5 \r\n [" + linha3.substr(0, 32) +
                                "], \r\n            lido do arquivo \r\n [" + nome +
                                "]   \r\n            não é igual ao nro. do MD5 \r\n [" + md5.substr(0, 32) +
                                "] \r\n            gerado para o arquivo do Anexo X: \r\n [ArqDadosDesenv_AnexoX.txt] "
                                "\r\n            Conteúdo dos 2 arquivos não está conforme! ");
        return false;
    }
    return true;
}

}  // namespace dms
