// The split of a reception: the requests of one type letter move, with their
// budgets, approvals, requested parts and services, schedule and pending
// parts, to a new customer-care contact and reception copied from the source
// one, in one transaction of the session. Also the text routines that write a
// value as a statement text takes it, for the statements the client composes.
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/compat_banco.h"

namespace dms {

namespace {

// Joined into the column lists of the copies below.
std::string Lista(const std::vector<const char*>& colunas, const char* prefixo = "") {
    std::string s;
    for (const char* c : colunas) {
        if (!s.empty()) s += ", ";
        s += prefixo;
        s += c;
    }
    return s;
}

// The columns copied from the source reception, in this order; CONTATO takes
// the new contact. Texts that are written null when the source is empty are
// in kNulosSeVazios; the integer and date ones of that rule keep a null as
// null by the copy itself.
const std::vector<const char*> kColunasAtendimento{
    "EMPRESA", "REVENDA", "CONTATO", "ORIGEM", "SITUACAO", "CLIENTE_EMISSAO_NF", "CLIENTE_FATURAMENTO", "CHASSI",
    "PLACA", "ANO_FABRICACAO", "ANO_MODELO", "COD_FROTA", "VENDEDOR", "VENDEDOR_AGENDADO", "POLITICA_PRECO", "MODELO",
    "DEPARTAMENTO", "NRO_VIRADA", "KILOMETRAGEM", "DTA_AGENDAMENTO", "CONDUTOR", "DESTINO", "PROCEDENCIA", "STATUS",
    "RETORNO", "INSPECAO", "REQUISICAO", "REVISAO", "EXPLICADO", "RECALL", "USUARIO", "OBSERVACAO", "QTD_TEMPOS",
    "PROXIMA_SOLICITACAO", "TIPO_ATENDIMENTO", "LOCALIZACAO", "REGIAO", "NOME_CONTATO", "MECANICO",
    "SITUACAO_AGENDAMENTO", "NRO_ATENDIMENTO_EXTERNO", "MAQUINA_PARADA", "DTA_PREVISTA", "DTA_TRANS_ALTERNATIVO",
    "LAVAR_CARRO", "LEVA_PECAS_SUBST", "CLIENTE_AGUARDA", "SG_PADRAO", "EXEMPLO"};
const std::vector<std::string> kNulosSeVazios{"STATUS", "RETORNO", "TIPO_ATENDIMENTO", "MAQUINA_PARADA",
                                               "SITUACAO_AGENDAMENTO"};

// The copied records; SOLICITACAO is the request's row number of the tables.
const std::vector<const char*> kColunasOrcamento{
    "EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO", "DTA_ORCAMENTO", "DTA_VALIDADE", "SITUACAO", "DTA_INICIO_SERVICO",
    "DTA_FINAL_SERVICO", "OBSERVACAO", "PER_DESCONTO_PECA", "DTA_INICIO", "DTA_FINAL", "VAL_DESCONTO_PECA",
    "VAL_DESCONTO_MO", "PER_DESCONTO_MO", "FRANQUIA", "VAL_FRANQUIA", "FORMA_PAGAMENTO", "APROVACAO"};
const std::vector<const char*> kColunasSolicitacao{
    "EMPRESA", "REVENDA", "CONTATO", "SOLICITACAO", "NRO_SOLICITACAO", "NRO_ORCAMENTO", "DES_SOLICITACAO", "SITUACAO",
    "TIPO_SERVICO_OS", "TIPO_SERVICO", "PROBLEMA", "DTA_PROVAVEL", "PROXIMA_PECA", "PROXIMO_SERVICO",
    "INFORMADA_ATENDIMENTO", "DES_DIAGNOSTICO", "POLITICA_PRECO_PECA", "RECLAMACAO_GWM", "COD_CCC_RECLAMACAO",
    "CATEGORIA_SERVICO", "SECAO_OFICINA", "ITEM_CHECKLIST", "MOTIVO_CANCELAMENTO", "CONTADOR_CUPOM_FISCAL",
    "NUMERO_COO", "QUANDO_OCORREM", "ONDE_OCORREM", "FREQ_OCORREM", "HIST_VEICULO", "DTA_INCLUSAO", "RENAULT_EDR",
    "GAR_RECALL_FCA"};
const std::vector<const char*> kColunasPecaSolicitada{
    "EMPRESA", "REVENDA", "CONTATO", "SOLICITACAO", "NRO_SOLICITACAO", "NRO_LANCAMENTO", "MOTIVO_CANCELAMENTO",
    "REVENDA_ESTOQUE", "ROMANEIO", "SITUACAO", "KIT", "ITEM_ESTOQUE", "QUANTIDADE", "QTD_ALOCADA", "VAL_UNITARIO",
    "VAL_DESCONTO", "PER_DESCONTO", "VAL_AJUSTADO", "TIPO_DESCONTO", "DTA_SOLICITACAO"};
const std::vector<const char*> kColunasServicoSolicitado{
    "EMPRESA", "REVENDA", "CONTATO", "SOLICITACAO", "NRO_SOLICITACAO", "NRO_LANCAMENTO", "SITUACAO", "ESPECIALIDADE",
    "MECANICO", "KIT", "SERVICO", "QUANTIDADE", "VAL_UNITARIO", "VAL_DESCONTO", "PER_DESCONTO", "VAL_AJUSTADO",
    "TIPO_DESCONTO", "AGENDADO", "DESCRICAO"};
const std::vector<const char*> kColunasProgramacao{
    "EMPRESA", "REVENDA", "MECANICO", "DTA_AGENDAMENTO", "DTA_INICIO", "SECAO_OFICINA", "ESPECIALIDADE", "VENDEDOR",
    "TEMPO", "DTA_ENCERRAMENTO", "SITUACAO", "TIPO", "TIPO_SERVICO", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO",
    "NRO_OS", "NRO_LANCAMENTO_OS"};

// The select list of a copy: the source's columns with the new contact in
// CONTATO and the replacements given.
std::string Origem(const std::vector<const char*>& colunas,
                   const std::vector<std::pair<std::string, std::string>>& trocas = {}) {
    std::string s;
    for (const char* c : colunas) {
        std::string expr = std::string("X.") + c;
        if (std::string(c) == "CONTATO") expr = ":Novo";
        for (const auto& [coluna, valor] : trocas)
            if (coluna == c) expr = valor;
        if (!s.empty()) s += ", ";
        s += expr;
    }
    return s;
}

// The source contact's requests of the letter (alias S) matched with a row
// of alias X by NRO_SOLICITACAO.
constexpr const char* kDaLetra =
    "exists (select 1 from OFI_SOLICITACAO S where S.EMPRESA = X.EMPRESA and S.REVENDA = X.REVENDA and "
    "S.CONTATO = X.CONTATO and S.NRO_SOLICITACAO = X.NRO_SOLICITACAO and S.TIPO_SERVICO_OS = :Letra)";

// The parameters of `todos` that the statement names.
db::Params DoComando(const db::Params& todos, const std::string& sql) {
    db::Params p;
    for (const db::NamedParam& n : todos) {
        const std::string marca = ":" + n.name;
        for (std::size_t i = sql.find(marca); i != std::string::npos; i = sql.find(marca, i + 1)) {
            const std::size_t fim = i + marca.size();
            if (fim == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[fim])) || sql[fim] == '_')) {
                p.Add(n.name, n.value);
                break;
            }
        }
    }
    return p;
}

}  // namespace

int TdmOficinaServer::GravaCopiaAtendimento(int Contato, const std::string& TipoServicoOS) {
    dmCACServer = RetornadmCACServer();
    if (!dmCACServer) throw std::runtime_error("O módulo de CRM não foi criado nesta sessão.");
    TdmConexaoServer* conexao = dmConexaoServer;
    if (!conexao || !conexao->IniciaTransacao())
        throw std::runtime_error(conexao ? conexao->GetMensagemErro() : "Sem conexão com o banco de dados.");
    try {
        const int empresa = Aplicacao->Empresa(), revenda = Aplicacao->Revenda();
        const std::optional<db::Row> atendimento =
            Db().Query("select A.DEPARTAMENTO, A.USUARIO, A.SG_PADRAO, C.CLIENTE, C.USUARIO_ABRIU, C.DDD_1, "
                       "C.TELEFONE_1, C.TELEFONE_2, C.TELEFONE_3, C.ATIVO_PASSIVO from OFI_ATENDIMENTO A join "
                       "CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO "
                       "join FAT_VENDEDOR V on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and "
                       "V.VENDEDOR = A.VENDEDOR where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and "
                       "A.CONTATO = :Contato",
                       {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}})
                .FirstRow();
        if (!atendimento) {
            conexao->RollbackTransacao();
            return 0;
        }
        const db::Row& a = *atendimento;
        const std::optional<db::Row> parametro =
            Db().Query("select TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO, ORIGEM_TRAFEGO from OFI_PARAMETRO "
                       "where EMPRESA = :Empresa and REVENDA = :Revenda",
                       {{"Empresa", empresa}, {"Revenda", revenda}})
                .FirstRow();
        auto par = [&](const char* coluna) { return parametro ? (*parametro)[coluna].AsInteger() : 0; };

        const int novo = dmCACServer->NovoContatoTran(
            std::string(oficina::situacao_contato::kAberto), "ATENDIMENTO NA OFICINA", a["ATIVO_PASSIVO"].AsString(),
            "O", a["DEPARTAMENTO"].AsInteger(), par("TIPO_CONTATO"), par("SUB_TIPO_CONTATO"),
            a["USUARIO_ABRIU"].AsInteger(), a["USUARIO"].AsInteger(), a["CLIENTE"].AsInt64(),
            par("FORMA_CONTATO"), par("ORIGEM_TRAFEGO"), "", "", a["DDD_1"].AsString(), a["TELEFONE_1"].AsString(),
            a["TELEFONE_2"].AsString(), a["TELEFONE_3"].AsString(), 0);
        if (novo < 1) {
            conexao->RollbackTransacao();
            return 0;
        }

        int resultado = novo;
        const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}, {"Novo", novo},
                               {"Letra", TipoServicoOS}};
        auto guarda = [&](const std::string& sql, const db::Params& p) {
            try {
                Db().Execute(sql, DoComando(p, sql));
            } catch (const std::exception& e) {
                resultado = 0;
                RegistraErro(fmt::format("GravaCopiaAtendimento: {}", e.what()), "GravaCopiaAtendimento", e.what(),
                             sql, "");
            }
        };
        auto copia = [&](const char* tabela, const std::vector<const char*>& colunas, const std::string& filtro,
                         const std::vector<std::pair<std::string, std::string>>& trocas = {}) {
            guarda(fmt::format("insert into {0} ({1}) select {2} from {0} X where X.EMPRESA = :Empresa and "
                               "X.REVENDA = :Revenda and X.CONTATO = :Contato{3}",
                               tabela, Lista(colunas), Origem(colunas, trocas), filtro),
                   chave);
        };

        // The new reception. The standard warranty text and its example go
        // along only with warranty requests.
        std::vector<std::pair<std::string, std::string>> trocas;
        for (const std::string& c : kNulosSeVazios) trocas.emplace_back(c, fmt::format("nullif(X.{}, '')", c));
        const bool comSG = TipoServicoOS == oficina::Letra(oficina::TipoServicoOS::Garantia) &&
                           !a["SG_PADRAO"].AsString().empty();
        if (!comSG) {
            trocas.emplace_back("SG_PADRAO", "null");
            trocas.emplace_back("EXEMPLO", "null");
        }
        copia("OFI_ATENDIMENTO", kColunasAtendimento, "", trocas);

        // Budgets, requests, requested parts and services of the letter.
        copia("OFI_ORCAMENTO", kColunasOrcamento,
              " and exists (select 1 from OFI_SOLICITACAO S where S.EMPRESA = X.EMPRESA and S.REVENDA = X.REVENDA "
              "and S.CONTATO = X.CONTATO and S.NRO_ORCAMENTO = X.NRO_ORCAMENTO and S.TIPO_SERVICO_OS = :Letra)");
        copia("OFI_SOLICITACAO", kColunasSolicitacao, " and X.TIPO_SERVICO_OS = :Letra");
        copia("OFI_PECA_SOLICITADA", kColunasPecaSolicitada, std::string(" and ") + kDaLetra);
        copia("OFI_SERVICO_SOLICITADO", kColunasServicoSolicitado, std::string(" and ") + kDaLetra);

        // The schedule of those requests moves: copied under the new contact
        // (the start as a date), then the source's rows of the requests'
        // service types removed.
        const std::string programacaoDaLetra =
            " and exists (select 1 from OFI_SOLICITACAO S where S.EMPRESA = X.EMPRESA and S.REVENDA = X.REVENDA and "
            "S.CONTATO = X.CONTATO and S.NRO_SOLICITACAO = X.NRO_SOLICITACAO and S.TIPO_SERVICO = X.TIPO_SERVICO "
            "and S.TIPO_SERVICO_OS = :Letra)";
        const std::string contaProgramacao =
            "select count(*) from OFI_PROGRAMACAO_OFICINA X where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and "
            "X.CONTATO = :Contato" +
            programacaoDaLetra;
        const bool temProgramacao = Db().Query(contaProgramacao, DoComando(chave, contaProgramacao)).Scalar<int>() > 0;
        if (temProgramacao) {
            copia("OFI_PROGRAMACAO_OFICINA", kColunasProgramacao, programacaoDaLetra,
                  {{"DTA_INICIO", "cast(X.DTA_INICIO as date)"}});
            guarda("delete from OFI_PROGRAMACAO_OFICINA X where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and "
                   "X.CONTATO = :Contato and X.TIPO_SERVICO in (select S.TIPO_SERVICO from OFI_SOLICITACAO S where "
                   "S.EMPRESA = X.EMPRESA and S.REVENDA = X.REVENDA and S.CONTATO = X.CONTATO and "
                   "S.TIPO_SERVICO_OS = :Letra)",
                   chave);
        }

        // Pending parts follow their requests.
        guarda(std::string("update OFI_PECA_PENDENTE X set CONTATO = :Novo where X.EMPRESA = :Empresa and "
                           "X.REVENDA = :Revenda and X.CONTATO = :Contato and ") +
                   kDaLetra,
               chave);

        // The budgets of the letter leave the source reception: its requests
        // lose them, their approvals go to the new contact.
        std::vector<int> orcamentos;
        for (const db::Row& r :
             Db().Query("select distinct NRO_ORCAMENTO from OFI_SOLICITACAO where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and CONTATO = :Contato and TIPO_SERVICO_OS = :Letra and "
                        "NRO_ORCAMENTO is not null",
                        {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}, {"Letra", TipoServicoOS}})
                 .Rows())
            orcamentos.push_back(r["NRO_ORCAMENTO"].AsInteger());
        if (!orcamentos.empty()) {
            db::Params p = chave;
            std::string lista;
            for (std::size_t i = 0; i < orcamentos.size(); ++i) {
                const std::string nome = fmt::format("Orc{}", i);
                lista += (i ? ", :" : ":") + nome;
                p.Add(nome, orcamentos[i]);
            }
            const std::string daFonte = fmt::format(
                "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and NRO_ORCAMENTO in ({})",
                lista);
            guarda("update OFI_SOLICITACAO set NRO_ORCAMENTO = null " + daFonte, p);
            guarda(fmt::format("update GER_APROVACAO set CONTATO = :Novo where EMPRESA = :Empresa and REVENDA = "
                               ":Revenda and APROVACAO in (select APROVACAO from OFI_ORCAMENTO {})",
                               daFonte),
                   p);
            guarda("update OFI_ORCAMENTO set APROVACAO = null " + daFonte, p);
            guarda("delete from OFI_ORCAMENTO_MECANICO " + daFonte, p);
            guarda("delete from OFI_ORCAMENTO " + daFonte, p);
        }

        // The source keeps only the other letters.
        for (const char* tabela : {"OFI_PECA_SOLICITADA", "OFI_SERVICO_SOLICITADO"})
            guarda(fmt::format("delete from {} X where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and "
                               "X.CONTATO = :Contato and {}",
                               tabela, kDaLetra),
                   chave);
        guarda("delete from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
               "and TIPO_SERVICO_OS = :Letra",
               chave);

        if (resultado >= 1) {
            if (!conexao->ComitaTransacao()) throw std::runtime_error(conexao->GetMensagemErro());
        } else {
            conexao->RollbackTransacao();
        }
        return resultado;
    } catch (...) {
        if (conexao->EmTransacao()) conexao->RollbackTransacao();
        throw;
    }
}

}  // namespace dms

namespace dms {

// The value goes into a statement text, so only a plain number passes: an
// optional sign, digits and one decimal separator ("." or ","), written
// with a point; an empty value is null.
std::string TdmOficinaServer::TrocaValor(const std::string& Valor) {
    if (Valor.empty()) return "null";
    std::string numero;
    bool digito = false, separador = false;
    for (std::size_t i = 0; i < Valor.size(); ++i) {
        const char c = Valor[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digito = true;
            numero += c;
        } else if ((c == '-' || c == '+') && i == 0) {
            if (c == '-') numero += c;
        } else if ((c == '.' || c == ',') && !separador) {
            separador = true;
            numero += '.';
        } else {
            throw std::runtime_error(fmt::format("Valor numérico inválido: [{}].", Valor));
        }
    }
    if (!digito) throw std::runtime_error(fmt::format("Valor numérico inválido: [{}].", Valor));
    return numero;
}

// A quoted text with its quotes doubled; an empty value is null.
std::string TdmOficinaServer::TrocaString(const std::string& Valor) {
    if (Valor.empty()) return "null";
    std::string texto = "'";
    for (char c : Valor) {
        if (c == '\'') texto += '\'';
        texto += c;
    }
    return texto + "'";
}

// The date-time literal of the session's database kind; an empty value is
// null.
std::string TdmOficinaServer::TrocaDataHora(const std::string& Data) {
    if (Data.empty()) return "null";
    return kdt::DataHoraPSql(db::Value::String(Data).AsDateTime(), Aplicacao->BancoDados());
}

}  // namespace dms
