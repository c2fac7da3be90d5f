// Workshop part lines and the look-ups of the general module.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Whether the text is one read statement: it begins with SELECT (or WITH)
// and holds no other statement after a semicolon outside quotes and comments.
bool EhLeituraUnica(const std::string& sql) {
    const std::string texto = kdt::UpperCase(kdt::Trim(sql));
    auto comeca = [&](std::string_view palavra) {
        return texto.compare(0, palavra.size(), palavra) == 0 &&
               (texto.size() == palavra.size() ||
                !(std::isalnum(static_cast<unsigned char>(texto[palavra.size()])) || texto[palavra.size()] == '_'));
    };
    if (!comeca("SELECT") && !comeca("WITH")) return false;
    char aspa = 0;
    bool fim = false;  // a semicolon was seen: only blanks may follow
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char ch = texto[i];
        if (aspa) {
            if (ch == aspa) aspa = 0;
            continue;
        }
        if (fim) {
            if (static_cast<unsigned char>(ch) > ' ' && ch != ';') return false;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            aspa = ch;
        } else if (ch == '-' && i + 1 < texto.size() && texto[i + 1] == '-') {
            return false;  // comments could hide what follows; not accepted
        } else if (ch == '/' && i + 1 < texto.size() && texto[i + 1] == '*') {
            return false;
        } else if (ch == ';') {
            fim = true;
        }
    }
    return aspa == 0;
}

}  // namespace

const transport::MethodTable& TdmGeralServer::MetodosOficina() {
    using transport::Method;
    using M = TdmGeralServer;
    static const transport::MethodTable table{
        Method("GravaPecaPendenteOS", &M::GravaPecaPendenteOS),
        Method("DevolveItemOS", &M::DevolveItemOS),
        Method("ExclusaoItemOS", &M::ExclusaoItemOS),
        Method("EncerrarOSPorSolicitacaoScania", &M::EncerrarOSPorSolicitacaoScania),
        Method("VeiculoPossuiOSInternaAberta", &M::VeiculoPossuiOSInternaAberta),
        Method("Procura_Email", &M::Procura_Email),
        Method("Procura_Telefones", &M::Procura_Telefones),
        Method("BuscaNomeCliente", &M::BuscaNomeCliente),
        Method("SelQueryStr", &M::SelQueryStr),
        Method("SelQueryInt", &M::SelQueryInt),
        Method("AchouDirNFe", &M::AchouDirNFe),
        Method("ListaDLL", &M::ListaDLL),
    };
    return table;
}

bool TdmGeralServer::GravaPecaPendenteOS(int Empresa, int Revenda, int Contato, int Nro_Solicitacao, int Nro_Lancamento,
                                         int Nro_OS, transport::Callback* cbPfMensagem) {
    auto pedida = Db().Query(
                          "select S.ITEM_ESTOQUE, S.KIT, S.QUANTIDADE, S.VAL_DESCONTO, S.PER_DESCONTO, S.VAL_UNITARIO, "
                          "S.TIPO_DESCONTO, coalesce(S.INDTOT, 1) INDTOT, SOL.TIPO_SERVICO, A.VENDEDOR "
                          "from OFI_PECA_SOLICITADA S "
                          "inner join OFI_SOLICITACAO SOL on SOL.EMPRESA = S.EMPRESA and SOL.REVENDA = S.REVENDA and "
                          "SOL.CONTATO = S.CONTATO and SOL.SOLICITACAO = S.NRO_SOLICITACAO "
                          "inner join OFI_ATENDIMENTO A on A.EMPRESA = S.EMPRESA and A.REVENDA = S.REVENDA and "
                          "A.CONTATO = S.CONTATO "
                          "where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
                          "S.NRO_SOLICITACAO = :NroSolicitacao and S.NRO_LANCAMENTO = :NroLancamento",
                          {{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"Contato", Contato},
                           {"NroSolicitacao", Nro_Solicitacao},
                           {"NroLancamento", Nro_Lancamento}})
                      .FirstRow();
    if (!pedida) return false;
    const db::Row& p = *pedida;
    const int item = p["ITEM_ESTOQUE"].AsInteger();
    const double quantidade = p["QUANTIDADE"].AsFloat();
    const int kit = p["KIT"].IsNull() ? 0 : p["KIT"].AsInteger();

    // The line number is drawn per service order, outside the transaction
    // (a number lost to a failure below is only a gap).
    const int lancamento = BuscaProximoNumero(Empresa, Revenda, "OFI_PECA_OS", std::to_string(Nro_OS), cbPfMensagem, 1);

    db::Connection& c = Db();
    auto grava = [&]() -> bool {
        c.Execute(
            "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
            "NRO_LANCAMENTO_SOL, KIT, ITEM_ESTOQUE, VENDEDOR, TIPO_SERVICO, QUANTIDADE, VAL_DESCONTO, PER_DESCONTO, "
            "VAL_UNITARIO, TIPO_LANCAMENTO, TIPO_ATENDIMENTO, SITUACAO, TIPO_DESCONTO, INDTOT) values (:Empresa, "
            ":Revenda, :NroOS, :NroLancamento, :Contato, :NroSolicitacao, :NroLancamentoSol, :Kit, :ItemEstoque, "
            ":Vendedor, :TipoServico, :Quantidade, :ValDesconto, :PerDesconto, :ValUnitario, 1, '1', 'A', "
            ":TipoDesconto, :IndTot)",
            {{"Empresa", Empresa},
             {"Revenda", Revenda},
             {"NroOS", Nro_OS},
             {"NroLancamento", lancamento},
             {"Contato", Contato},
             {"NroSolicitacao", Nro_Solicitacao},
             {"NroLancamentoSol", Nro_Lancamento},
             {"Kit", kit < 1 ? db::ParamValue(nullptr) : db::ParamValue(kit)},
             {"ItemEstoque", item},
             {"Vendedor", p["VENDEDOR"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["VENDEDOR"].AsInteger())},
             {"TipoServico",
              p["TIPO_SERVICO"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["TIPO_SERVICO"].AsString())},
             {"Quantidade", quantidade},
             {"ValDesconto", p["VAL_DESCONTO"].AsFloat()},
             {"PerDesconto", p["PER_DESCONTO"].AsFloat()},
             {"ValUnitario", p["VAL_UNITARIO"].AsFloat()},
             {"TipoDesconto",
              p["TIPO_DESCONTO"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["TIPO_DESCONTO"].AsString())},
             {"IndTot", p["INDTOT"].AsInteger()}});
        return MovimentaItem(nullptr, Empresa, Revenda, item, "ORCADA", "OFICINA", quantidade, true) != -1;
    };

    // The line and the budgeted stock go together: under a savepoint of the
    // session's open transaction, or in a transaction of their own.
    struct Recusado {};
    try {
        db::RunInTransaction(c,
                             [&] {
                                 if (!grava()) throw Recusado{};
                             },
                             {.savepointInCallersTransaction = true});
    } catch (const Recusado&) {
        return false;
    }
    return true;
}

bool TdmGeralServer::DevolveItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento,
                                   double Quantidade) {
    if (!Aplicacao || !Aplicacao->Bitributacao()) return true;
    try {
        const auto entradas = BuscaEntradasDuasTribPecaOS(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento);
        if (!entradas.empty()) {
            const EntradaDuasTrib& e = entradas.front();
            SomaQuantidadePecPecaDuasTributacoes(e.empresaNotaFiscal, e.revendaNotaFiscal, e.numeroNotaFiscal,
                                                 e.serieNotaFiscal, e.tipoTransacao, e.contador, e.itemEstoque,
                                                 e.ordemItemNf, Quantidade);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmGeralServer::ExclusaoItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento) {
    if (!Aplicacao || !Aplicacao->Bitributacao()) return true;
    try {
        db::RunInTransaction(Db(), [&] {
            for (const EntradaDuasTrib& e :
                 BuscaEntradasDuasTribPecaOS(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento)) {
                SomaQuantidadePecPecaDuasTributacoes(e.empresaNotaFiscal, e.revendaNotaFiscal, e.numeroNotaFiscal,
                                                     e.serieNotaFiscal, e.tipoTransacao, e.contador, e.itemEstoque,
                                                     e.ordemItemNf, e.quantidade);
            }
            ExcluiPecaOSMaisTrib(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento);
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmGeralServer::EncerrarOSPorSolicitacaoScania() {
    if (!Aplicacao || kdt::Trim(Aplicacao->Marca()) != "SCA") return false;
    try {
        auto v = Db().Query(
                         "select ENCERRAR_OS_POR_SOLICITACAO from OFI_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                     .FirstRow();
        return v && kdt::Trim((*v)["ENCERRAR_OS_POR_SOLICITACAO"].AsString()) == "S";
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmGeralServer::VeiculoPossuiOSInternaAberta(const std::string& psTipoTransacao, const std::string& psChassi,
                                                  std::string& sPfMsge) {
    sPfMsge.clear();
    if (kdt::Trim(psTipoTransacao).empty() || kdt::Trim(psChassi).empty()) return false;
    try {
        auto bloqueia = Db().Query(
                                "select coalesce(BLOQUEAR_TRAN_OS_INT_ABERTA, 'N') BLOQUEAR from "
                                "FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                                {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"TipoTransacao", psTipoTransacao}})
                            .FirstRow();
        if (!bloqueia || kdt::Trim((*bloqueia)["BLOQUEAR"].AsString()) != "S") return false;
        const auto ordens = Db().Query(
                                    "select O.EMPRESA, O.REVENDA, O.NRO_OS from OFI_ORDEM_SERVICO O "
                                    "inner join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = "
                                    "O.REVENDA and A.CONTATO = O.CONTATO "
                                    "where A.CHASSI = :Chassi and O.SITUACAO_OS in ('0', '1') and "
                                    "O.SERVICO_INTERNO in (1, 8) order by O.EMPRESA, O.REVENDA, O.NRO_OS",
                                    {{"Chassi", psChassi}})
                                .Rows();
        if (ordens.empty()) return false;
        std::string msg = "\r\rEmp.Rev. | O.S.";
        for (const db::Row& o : ordens)
            msg += fmt::format("\r{}.{} | {}", o["EMPRESA"].AsInteger(), o["REVENDA"].AsInteger(),
                               o["NRO_OS"].AsInteger());
        sPfMsge = msg;
        return true;
    } catch (const std::exception&) {
        sPfMsge.clear();
        return false;
    }
}

std::string TdmGeralServer::NomeOutroCliente(const char* condicao, const std::string& valor1, const std::string& valor2,
                                             int CodCli) {
    db::Params params{{"CodCli", CodCli}, {"Valor1", valor1}};
    if (std::string_view(condicao).find(":Valor2") != std::string_view::npos) params.Add("Valor2", valor2);
    auto r = Db().Query(std::string("select NOME from FAT_CLIENTE where CLIENTE <> :CodCli and "
                                    "(TIPO_DEPENDENTE = 'T' or TIPO_DEPENDENTE is null or TIPO_DEPENDENTE = '') "
                                    "and ") +
                            condicao + " order by CLIENTE",
                        params)
                 .FirstRow();
    return r ? (*r)["NOME"].AsString() : std::string();
}

std::string TdmGeralServer::Procura_Email(const std::string& email_casa, const std::string& email_trabalho,
                                          int CodCli) {
    constexpr const char* kEmail = "(E_MAIL_CASA = :Valor1 or E_MAIL_TRABALHO = :Valor1)";
    std::string nome;
    if (!email_casa.empty()) nome = NomeOutroCliente(kEmail, email_casa, email_casa, CodCli);
    if (nome.empty() && !email_trabalho.empty())
        nome = NomeOutroCliente(kEmail, email_trabalho, email_trabalho, CodCli);
    return nome;
}

std::string TdmGeralServer::Procura_Telefones(const std::string& ddd, const std::string& telefone,
                                              const std::string& dddcelular, const std::string& celular, int CodCli) {
    std::string nome;
    if (!ddd.empty() && !telefone.empty())
        nome =
            NomeOutroCliente("cast(DDD_TELEFONE as varchar(20)) = :Valor1 and cast(TELEFONE as varchar(20)) = :Valor2",
                             ddd, telefone, CodCli);
    if (nome.empty() && !dddcelular.empty() && !celular.empty())
        nome = NomeOutroCliente("cast(DDD_CELULAR as varchar(20)) = :Valor1 and cast(CELULAR as varchar(20)) = :Valor2",
                                dddcelular, celular, CodCli);
    return nome;
}

std::string TdmGeralServer::BuscaNomeCliente(int Cliente) {
    auto r = Db().Query("select NOME from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", Cliente}}).FirstRow();
    return r ? (*r)["NOME"].AsString() : std::string();
}

std::optional<std::string> TdmGeralServer::PrimeiroValorLeitura(const std::string& pCmd) {
    if (!EhLeituraUnica(pCmd)) return std::nullopt;
    auto r = Db().Query(pCmd).FirstRow();
    if (!r || r->Size() == 0 || (*r)[std::size_t{0}].IsNull()) return std::nullopt;
    std::string valor = (*r)[std::size_t{0}].AsString();
    if (kdt::Trim(valor).empty()) return std::nullopt;
    return valor;
}

std::string TdmGeralServer::SelQueryStr(const std::string& pCmd) { return PrimeiroValorLeitura(pCmd).value_or(""); }

int TdmGeralServer::SelQueryInt(const std::string& pCmd) {
    const auto valor = PrimeiroValorLeitura(pCmd);
    if (!valor) return -1;
    const std::string t = kdt::Trim(*valor);
    errno = 0;
    char* fim = nullptr;
    const long n = std::strtol(t.c_str(), &fim, 10);
    if (errno != 0 || fim == t.c_str() || *fim != '\0' || n < INT32_MIN || n > INT32_MAX) return -1;
    return static_cast<int>(n);
}

bool TdmGeralServer::AchouDirNFe(std::string& pPasta) {
    pPasta.clear();
    auto r =
        Db().Query(
                "select USA_NFE, PASTA_NFE_EMITIDA from GER_REVENDA where EMPRESA = :Empresa and "
                "REVENDA = :Revenda",
                {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0}})
            .FirstRow();
    if (!r || kdt::Trim((*r)["USA_NFE"].AsString()) != "S") return true;
    const std::string pasta = kdt::Trim((*r)["PASTA_NFE_EMITIDA"].AsString());
    std::error_code ec;
    if (!pasta.empty() && std::filesystem::is_directory(pasta, ec)) return true;
    pPasta = pasta;
    return false;
}

std::string TdmGeralServer::ListaDLL() {
    namespace fs = std::filesystem;
    const std::string pasta = kdt::ExecutableFolder();
    std::string lista = "DLL da pasta Server " + pasta + "\n";
    std::error_code ec;
    std::vector<std::string> linhas;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (nome.empty() || nome[0] == '.') continue;
        const std::string ext = kdt::UpperCase(it->path().extension().string());
        if (ext != ".DLL" && ext != ".BPL") continue;
        std::error_code ecTempo;
        const auto tempo = fs::last_write_time(it->path(), ecTempo);
        std::string quando;
        if (!ecTempo) {
            // The stored time as it is (UTC), with no time-zone adjustment.
            const auto sistema = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(tempo));
            const std::time_t t = std::chrono::system_clock::to_time_t(sistema);
            std::tm tm{};
            gmtime_r(&t, &tm);
            quando = kdt::FormatDateTime(
                "dd/mm/yyyy hh:nn:ss",
                kdt::EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0));
        }
        linhas.push_back(nome + "|" + quando + "\n");
    }
    std::sort(linhas.begin(), linhas.end());
    for (const auto& l : linhas) lista += l;
    return lista;
}

}  // namespace dms
