// NFS-e cancellation at the municipality's service: the branch's municipal
// settings and credentials, the invoice's NFS-e data and the reason's text go
// to the NFS-e library, whose status and description the caller stores.
#include <filesystem>
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/vesk_dms_nfse_con.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Texts handed to the library as short strings hold at most 255 characters.
std::string Curta(const std::string& texto) { return kdt::Copy(texto, 1, 255); }

// A missing row reads as empty text, the same as an empty column, so callers can ask for a column
// without testing the optional first.
std::string Texto(const std::optional<db::Row>& linha, const char* coluna) {
    return linha ? (*linha)[coluna].AsString() : std::string();
}

// Text made only of blanks counts as empty, so a column holding spaces does not win over the next
// choice in a fallback chain.
bool Vazio(const std::string& texto) { return kdt::Trim(texto).empty(); }

// The reason code as a number: up to nine digits, nothing else.
std::optional<int> CodigoMotivo(const std::string& texto) {
    const std::string codigo = kdt::Trim(texto);
    // The nine-digit limit keeps the conversion within int: 999999999 fits, while a ten-digit code
    // could pass 2147483647 and make std::stoi throw. " 12 " gives 12; "" and "12a" give no code.
    if (codigo.empty() || codigo.size() > 9 || !kdt::IsNumber(codigo)) return std::nullopt;
    return std::stoi(codigo);
}

}  // namespace

// Chooses the login and the password separately, each from its own chain of fallbacks over the
// branch row and the user row. The pair can therefore mix sources, such as the branch's login with
// the user's password. A row that is not found behaves like one with empty columns, and both
// outputs are assigned on each call that does not throw.
void TdmNotaFiscalEletronicaServer::CarregaUsuarioSenha(int PEmpresa, int PRevenda, int PUsuario,
                                                        std::string& PUsuarioRevenda, std::string& PSenhaRevenda) {
    const auto revenda = Db().Query("select CNPJ, USUARIO_NFSE, SENHA_NFSE, NFS_AEDF from GER_REVENDA where "
                                    "EMPRESA = :Empresa and REVENDA = :Revenda",
                                    {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
                             .OptionalRow();
    const auto usuario = Db().Query("select USUARIO, CPF, NFE_SERVICO_SENHA_ACESSO from GER_USUARIO where USUARIO = "
                                    ":Usuario",
                                    {{"Usuario", PUsuario}})
                             .OptionalRow();
    const std::string usuarioNfse = Texto(revenda, "USUARIO_NFSE");
    const std::string cpf = Texto(usuario, "CPF");
    // First the branch's own NFS-e login, then the user's CPF, then the branch's CNPJ. With
    // USUARIO_NFSE blank and a CPF filled in, the CPF is the login. Blanks matter only to the
    // choice: the chosen text is passed on untrimmed.
    PUsuarioRevenda = !Vazio(usuarioNfse) ? usuarioNfse : !Vazio(cpf) ? cpf : Texto(revenda, "CNPJ");
    const std::string senhaNfse = Texto(revenda, "SENHA_NFSE");
    const std::string aedf = Texto(revenda, "NFS_AEDF");
    // The two stored passwords go through DeCript, but NFS_AEDF is used as it is stored. Keep that
    // difference if the order of the chain changes.
    if (!Vazio(senhaNfse))
        PSenhaRevenda = kdt::DeCript(senhaNfse);
    else if (!Vazio(aedf))
        PSenhaRevenda = aedf;
    else
        PSenhaRevenda = kdt::DeCript(Texto(usuario, "NFE_SERVICO_SENHA_ACESSO"));
}

// Gathers what the library needs in three steps (branch settings, login, invoice with its reason),
// makes one call and hands back its answer. Nothing is written to the database here. The two
// output texts are assigned only after the library returns, so an exception before that leaves the
// caller's values as they were.
bool TdmNotaFiscalEletronicaServer::CancelaNFSe(std::string& PDescrStatusNFE, std::string& PStatusNFE,
                                                const std::string& pSerieNF, const std::string& pTipoTransacao,
                                                int pNumeroNF, int pContador) {
    // Company and branch come from the session, not from the parameters, so only an invoice of the
    // branch in use can be found.
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();

    // The branch's settings, found only through the municipality of its own
    // customer record.
    const auto config =
        Db().Query("select R.NFE_CERTIFICADO, R.CNPJ, R.INSC_MUNICIPAL, R.NFE_SERVICO_URL_SAIDA, "
                   "R.NFE_SERVICO_URL_CANCEL, R.NFSE_MODELO_LAYOUT, R.NFSE_EMPRESA_SERVICO, R.NFS_AEDF, "
                   "R.PATH_CERTIFICADO, R.PASSWORD_CERTIFICADO, CEP.COD_MUNICIPIO "
                   "from GER_REVENDA R "
                   "join FAT_CLIENTE CLI on CLI.CLIENTE = R.CLIENTE "
                   "join FAT_CEP CEP on CEP.CEP = CLI.CEP_ENTREGA "
                   "where R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                   {{"Empresa", empresa}, {"Revenda", revenda}})
            .FirstRow();

    std::string usuario;
    std::string senha;
    CarregaUsuarioSenha(empresa, revenda, Aplicacao->Usuario(), usuario, senha);

    // The counter is part of the key here. When no invoice matches, the NFS-e number, reason and
    // protocol are empty and the date is 0, and the library is still called with them.
    const auto nota = Db().Query("select NFSE_CHAVE_ACESSO, NFE_PROTOCOLO_EMISSAO, NFE_JUSTIFICA_CANCEL, "
                                 "DTA_ENTRADA_SAIDA from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = "
                                 ":Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and "
                                 "TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador",
                                 {{"Empresa", empresa},
                                  {"Revenda", revenda},
                                  {"Nota", pNumeroNF},
                                  {"Serie", pSerieNF},
                                  {"Transacao", pTipoTransacao},
                                  {"Contador", pContador}})
                          .OptionalRow();
    // The NFS-e number: 20 characters from the 8th of the key.
    const std::string numeroNfse = kdt::Trim(kdt::Copy(Texto(nota, "NFSE_CHAVE_ACESSO"), 8, 20));
    // The code is kept as stored text because the library receives it beside the description;
    // CodigoMotivo turns it into a number only for the lookup below.
    const std::string codigoMotivo = Texto(nota, "NFE_JUSTIFICA_CANCEL");
    // The row is tested before the column, since reading a column of an absent row would be
    // undefined. No row and a null date both give 0.0.
    const double dataEmissao =
        nota && !(*nota)["DTA_ENTRADA_SAIDA"].IsNull() ? (*nota)["DTA_ENTRADA_SAIDA"].AsDateTime() : 0.0;

    std::string motivo;
    // A code that is not a plain number skips the query, and the reason stays empty rather than
    // stopping the cancellation.
    if (const auto codigo = CodigoMotivo(codigoMotivo)) {
        motivo = Texto(
            Db().Query("select DESCRICAO from GER_MOTIVO_CAN_NFSE where CODIGO = :Codigo", {{"Codigo", *codigo}})
                .FirstRow(),
            "DESCRICAO");
    }

    // The certificate file of the branch (a relative path is taken from the
    // server's home folder) stands for the store entry the library is named.
    CertificadoNfse certificado;
    // Without a path the certificate structure keeps its defaults, and the name in NFE_CERTIFICADO
    // is all that identifies the certificate. The password is decrypted only when there is a file
    // to open with it.
    if (!Vazio(Texto(config, "PATH_CERTIFICADO"))) {
        std::filesystem::path arquivo(Texto(config, "PATH_CERTIFICADO"));
        // With the home folder /srv/dms, "certs/a.pfx" becomes /srv/dms/certs/a.pfx; an absolute
        // path is used unchanged.
        if (arquivo.is_relative()) arquivo = std::filesystem::path(TAplicacao::HomeFolder()) / arquivo;
        certificado.arquivo = arquivo.string();
        certificado.senha = kdt::DeCript(Texto(config, "PASSWORD_CERTIFICADO"));
    }

    // The certificate is moved into the library object, so it must not be read after this line.
    VeskDmsNfseCon biblioteca(std::move(certificado));
    std::string requisicao;
    std::string status;
    std::string descricao;
    std::string resposta;
    // Nearly all the arguments are strings, so the compiler cannot catch two that are swapped:
    // keep the order of the declaration. The reason goes three times, once cut to 255 characters
    // and twice whole.
    const bool cancelada = biblioteca.CancelaNFSe(
        Curta(Texto(config, "COD_MUNICIPIO")), Curta(Texto(config, "NFSE_MODELO_LAYOUT")),
        Curta(Texto(config, "NFSE_EMPRESA_SERVICO")), Curta(Texto(config, "NFE_CERTIFICADO")),
        Curta(Texto(config, "CNPJ")), Curta(Texto(config, "INSC_MUNICIPAL")), Curta(numeroNfse), Curta(pSerieNF),
        Curta(Texto(config, "NFS_AEDF")), Curta(usuario), Curta(senha), Curta(motivo), Curta(codigoMotivo), motivo,
        motivo, Texto(nota, "NFE_PROTOCOLO_EMISSAO"), Texto(config, "NFE_SERVICO_URL_CANCEL"),
        Texto(config, "NFE_SERVICO_URL_SAIDA"), dataEmissao, requisicao, status, descricao, resposta);
    // Status and description are copied for a refusal too, so the caller can store why the
    // cancellation failed.
    PStatusNFE = status;
    PDescrStatusNFE = descricao;
    return cancelada;
}

}  // namespace dms
