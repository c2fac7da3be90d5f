// Sending a closed but not yet invoiced order type back to negotiation, the
// removal of an invoice with those that refer to it, the empty warranty
// requests, the recomputation of an order's per-type states and the item tax
// codes of the double-taxation tables.
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "../reabertura/reabertura.h"
#include "../scania/lista_solicitacoes.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using namespace oficina::reabertura;

// The tables of an invoice, in the order they are emptied.
const char* const kTabelasDaNota[] = {"FAT_NOTAS_VENDEDOR",        "FAT_MOVIMENTO_DESC_LIVRE",
                                      "OFI_NF_REMESSA_REQ_SERVTERC", "FAT_MOVIMENTO_NFE",
                                      "FAT_MOVIMENTO_NFE_HISTORICO", "FAT_MOVIMENTO_ITEM",
                                      "FAT_MOVIMENTO_CAPA"};

constexpr const char* kChaveNota = " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota "
                                   "and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = "
                                   ":Contador";

// The branch switch that lets a type keep its payment terms.
const char* ColunaNegociacao(const std::string& letra, bool scania) {
    if (letra == "E") return "PERMITE_NEGOCIAR_EXT";
    if (letra == "I") return "PERMITE_NEGOCIAR_INT";
    if (letra == "R") return "PERMITE_NEGOCIAR_REV";
    if (letra == "G" || (letra == "C" && scania)) return "PERMITE_NEGOCIAR_GAR";
    return nullptr;
}

// The key of an invoice within one company and branch, to recognise it again.
std::string ChaveDaNota(const db::Params& nota) {
    return fmt::format("{}|{}|{}|{}", nota.Find("Nota")->AsInt64(), kdt::Trim(nota.Find("Serie")->AsString()),
                       kdt::Trim(nota.Find("Transacao")->AsString()), nota.Find("Contador")->AsInt64());
}

// Deletes the invoice and, first, every invoice that refers to it; false at
// the first delete that fails. References are stored data and may form a
// cycle (an invoice naming itself, two naming each other): `visitadas` holds
// the invoices of this removal already under way, and a reference back to one
// of them is skipped, so each invoice is visited once.
bool RemoveNota(db::Connection& db, const db::Params& nota, std::set<std::string>& visitadas) {
    visitadas.insert(ChaveDaNota(nota));
    const auto referentes = db.Query("select NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR from "
                                     "FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                     "NF_REFERENCIAL_NOTA = :Nota and NF_REFERENCIAL_SERIE = :Serie and "
                                     "NF_REFERENCIAL_TRANSACAO = :Transacao and NF_REFERENCIAL_CONTADOR = :Contador "
                                     "order by NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR",
                                     nota)
                                .Rows();
    for (const char* tabela : kTabelasDaNota) {
        if (std::string_view(tabela) == "FAT_MOVIMENTO_CAPA")
            for (const db::Row& r : referentes) {
                db::Params outra = nota;
                outra.Add("Nota", r["NUMERO_NOTA_FISCAL"])
                    .Add("Serie", r["SERIE_NOTA_FISCAL"])
                    .Add("Transacao", r["TIPO_TRANSACAO"])
                    .Add("Contador", r["CONTADOR"]);
                if (visitadas.count(ChaveDaNota(outra))) continue;
                if (!RemoveNota(db, outra, visitadas)) return false;
            }
        try {
            db.Execute(std::string("delete from ") + tabela + kChaveNota, nota);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

bool RemoveNota(db::Connection& db, const db::Params& nota) {
    std::set<std::string> visitadas;
    return RemoveNota(db, nota, visitadas);
}

}  // namespace

bool TdmOficinaServer::RemoveMovimentoCapa(int EMPRESA, int REVENDA, std::int64_t NUMERO_NOTA_FISCAL,
                                           const std::string& SERIE_NOTA_FISCAL, const std::string& TIPO_TRANSACAO,
                                           int CONTADOR) {
    const db::Params nota{{"Empresa", EMPRESA},
                          {"Revenda", REVENDA},
                          {"Nota", db::Value::Int64(NUMERO_NOTA_FISCAL)},
                          {"Serie", SERIE_NOTA_FISCAL},
                          {"Transacao", TIPO_TRANSACAO},
                          {"Contador", CONTADOR}};
    db::Connection& db = Db();
    if (db.InTransaction()) return RemoveNota(db, nota);
    db.StartTransaction();
    bool ok = false;
    try {
        ok = RemoveNota(db, nota);
    } catch (...) {
        db.Rollback();
        throw;
    }
    if (ok)
        db.Commit();
    else
        db.Rollback();
    return ok;
}

bool TdmOficinaServer::RenegociacaoOS(const Componente& /*Conexao*/, int Empresa, int Revenda, int Contato,
                                      const std::string& ContatosSelec, const std::string& TipoServicoOS,
                                      const std::string& sPfSolicitacoesOs) {
    const db::Params base{{"Empresa", Empresa}, {"Revenda", Revenda}};
    const db::Params chave = db::Params(base).Add("Contato", Contato);
    // 1. The contact's order.
    const auto ordem = Db().Query("select NRO_OS, AGREGA_DESAGREGA, ORDEM_PRODUCAO from OFI_ORDEM_SERVICO where "
                                  "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                  chave)
                           .FirstRow();
    const int nroOS = ordem ? ordem->Get<int>("NRO_OS") : 0;
    const bool producao = ordem && kdt::Trim(ordem->Get<std::string>("ORDEM_PRODUCAO")) == "S";
    const bool desagrega = ordem && kdt::Trim(ordem->Get<std::string>("AGREGA_DESAGREGA")) == "D";

    // 2. The industrialisation invoices of a non-production order.
    if (!producao) {
        const auto notas =
            Db().Query("select C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR from "
                       "FAT_MOVIMENTO_CAPA C join OFI_ORDEM_SERVICO O on O.EMPRESA = C.EMPRESA and O.REVENDA = "
                       "C.REVENDA and O.NRO_OS = C.NUMERO_NOTA_FISCAL join OFI_CATEGORIA_OS K on K.EMPRESA = "
                       "O.EMPRESA and K.REVENDA = O.REVENDA and K.CATEGORIA_OS = O.CATEGORIA_OS where C.EMPRESA = "
                       ":Empresa and C.REVENDA = :Revenda and O.CONTATO = :Contato and K.TIPO_INDUSTRIALIZACAO = '1' "
                       "and C.TIPO_INDUSTRIALIZACAO = K.TIPO_INDUSTRIALIZACAO order by C.NUMERO_NOTA_FISCAL, "
                       "C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR",
                       chave)
                .Rows();
        for (const db::Row& n : notas)
            (void)RemoveMovimentoCapa(Empresa, Revenda, n["NUMERO_NOTA_FISCAL"].AsInt64(),
                                      n.Get<std::string>("SERIE_NOTA_FISCAL"), n.Get<std::string>("TIPO_TRANSACAO"),
                                      n.Get<int>("CONTADOR"));
    }

    const FiltroScania filtro(*this, TipoServicoOS, sPfSolicitacoesOs);
    const std::vector<int> contatos = oficina::scania::NumerosDaLista(ContatosSelec);
    Passos passos(Db());
    // A statement on the rows of the listed contacts, :Letra bound when used,
    // the Scania filter added when asked.
    auto executa = [&](const std::string& inicio, const std::string& alias, const std::string& fim, bool filtrado,
                       db::Params p) {
        std::string sql = inicio + " where " + alias + ".EMPRESA = :Empresa and " + alias + ".REVENDA = :Revenda and " +
                          alias + ".CONTATO in " + Lista(contatos, p, "Ct") + fim;
        if (filtrado) sql += filtro.Condicao(alias, p);
        if (sql.find(":Letra") != std::string::npos) p.Add("Letra", filtro.letra);
        passos.Executa(sql, p);
    };

    // 3. The reception's customers back to the contact's.
    const db::Value cliente = Db().Query("select CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                                         ":Revenda and CONTATO = :Contato",
                                         chave)
                                  .OptionalScalarValue()
                                  .value_or(db::Value::Integer(0));
    executa("update OFI_ATENDIMENTO A set A.CLIENTE_EMISSAO_NF = :Cliente, A.CLIENTE_FATURAMENTO = :Cliente, "
            "A.CLIENTE_EMISSAO_NF_S = :Cliente, A.CLIENTE_FATURAMENTO_S = :Cliente",
            "A", "", false, db::Params(base).Add("Cliente", cliente.IsNull() ? db::Value::Integer(0) : cliente));
    // 4. The orders' type open again.
    const char letra = filtro.letra.empty() ? ' ' : filtro.letra[0];
    if (const char* resets = ResetsDaLetra(TipoServicoOS == "F" ? 'F' : letra, filtro.scania); resets &&
        (letra != 'F' || TipoServicoOS == "F"))
        executa(std::string("update OFI_ORDEM_SERVICO O set ") + resets + ", SITUACAO_OS = 1", "O", "", false, base);
    else
        passos.ok = false;
    // 5. Services of requisition kind 4 lose their value.
    if (!producao) {
        executa("update OFI_SERVICO_SOLICITADO L set L.VAL_UNITARIO = 0", "L", kServicoRequisicao4, false, base);
        executa("update OFI_SERVICO_OS L set L.VAL_SERVICO = 0", "L", kServicoRequisicao4, false, base);
    }
    // 6. and 7. The invoice values of the type's lines.
    executa("update OFI_SERVICO_OS S set S.VAL_DESCONTO = S.VAL_DESCONTO - coalesce(S.VAL_DESCONTO_FRANQUIA, 0), "
            "S.VAL_SERVICO_IMP = 0, S.VAL_DESCONTO_FRANQUIA = 0, S.SITUACAO = 'F'",
            "S", " and " + TiposDaLetra("S"), true, base);
    const std::string pecasDaLetra = " and " + TiposDaLetra("P");
    executa("update OFI_PECA_OS P set P.VAL_DESCONTO = P.VAL_DESCONTO - coalesce(P.VAL_DESCONTO_FRANQUIA, 0), "
            "P.VAL_UNITARIO_IMP = 0, P.VAL_DESCONTO_FRANQUIA = 0, P.PER_IPI = 0, P.VAL_IPI = 0, P.SOMA_ICMS_RETIDO "
            "= 'N', P.BASE_ICMS_RETIDO = 0, P.VALOR_ICMS_RETIDO = 0, P.VAL_FRETE = 0, P.VAL_SEGURO = 0, "
            "P.VAL_ENCARGOS_FINANCEIROS = 0, P.VAL_EMBALAGEM = 0, P.SITUACAO = 'R'",
            "P", pecasDaLetra, true, base);
    // 8. The ICMS given as a discount.
    executa("update OFI_PECA_OS P set P.VAL_DESCONTO = P.VAL_DESCONTO - P.VAL_ICMS_COMO_DESCONTO", "P",
            pecasDaLetra + " and P.VAL_DESCONTO > 0 and P.VAL_ICMS_COMO_DESCONTO > 0", true, base);
    // 9. Payment conditions the branch does not let the type keep.
    if (const char* coluna = ColunaNegociacao(filtro.letra, filtro.scania); coluna && nroOS > 0) {
        const std::string permite = kdt::Trim(
            Db().Query(fmt::format("select {} from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                   coluna),
                       base)
                .OptionalScalar<std::string>()
                .value_or(""));
        if (permite == "N")
            passos.Executa("delete from OFI_FORMA_PAGAMENTO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "NRO_OS = :NroOS and TIPO_SERVICO_OS = :Tipo",
                           db::Params(base).Add("NroOS", nroOS).Add("Tipo", TipoServicoOS));
    }
    // 10. An internal order that took parts off a vehicle.
    if (TipoServicoOS == "I" && desagrega && nroOS > 0) {
        const auto veiculo = Db().Query("select first 1 V.VEICULO from OFI_ATENDIMENTO A join VEI_VEICULO V on "
                                        "V.CHASSI = A.CHASSI where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and "
                                        "A.CONTATO = :Contato",
                                        chave)
                                 .OptionalScalar<std::string>();
        bool removida = false;
        try {
            removida = RemoveNotaEntradaDesagregacao(nullptr, Empresa, veiculo.value_or(""), nroOS);
        } catch (const std::exception&) {
        }
        if (!removida) passos.ok = false;
    }
    // 11. and 12. Scania: the requests' cash-desk marks and the order states.
    if (!filtro.scania || nroOS <= 0) return passos.ok;
    // The warranty claims first: a claim that is no longer open refuses the
    // whole renegotiation with its error (the caller rolls back).
    if (filtro.letra == "C") {
        if (!RestauraSituacaoRRScania(&Db(), nroOS, filtro.solicitacaoC)) passos.ok = false;
    } else if (filtro.letra == "G") {
        if (!ExcluiDadosGarantiaScania(&Db(), nroOS, sPfSolicitacoesOs)) passos.ok = false;
    }
    // The requests' marks (all types), then the order and contract states.
    EstadosScania(passos, filtro, Empresa, Revenda, Contato, "", {nroOS});
    return passos.ok;
}

}  // namespace dms
