// The fiscal document of a customer's vehicle entering ("EV") or leaving
// ("SV") the workshop: a billing operation, the invoice header with one
// free-description item, its payment, the customer-care contact that
// carries it and, issued at once (mode "R"), the vehicle record's movement,
// or, left open, the cash-desk queue row and an attendance of its own.
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "../oficina_ct/oficina_ct_server.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// Issues or prepares the invoice for a customer's vehicle entering or leaving the workshop.
// GeraNotaEntradaVeiculo first reads the order, vehicle and parameters and leaves early when there
// is nothing to issue, then draws its numbers, and only after that writes all rows as one unit.
// LeParametros picks the parameter columns for the direction and state, and
// VerificaSeTemQueGerarNFSaida searches the item descriptions of issued invoices. That search
// depends on the description text built here, so the two have to change together. A failed write
// undoes the whole set, is logged and is sent to the callback.
constexpr const char* kDescricaoOperacao = "N.F.ENT/SAÍDA VEÍCULO OFICINA";
constexpr const char* kDescricaoContato = "ENTADA/SAÍDA VEÍCULOS OFICINA";
constexpr const char* kObsEntrada = "Entrada do veículo na oficina.";
constexpr const char* kObsSaida = "Saída do veículo da oficina.";
// The part before "#$#" marks the kind of message; the failure text at the end of
// GeraNotaEntradaVeiculo uses the same prefix.
constexpr const char* kTiposIguais =
    "mtError#$#Atenção! Os parâmetros Tipo de Transação, informados na manutenção dos parâmetros da Oficina\r\n"
    "na aba O.S. > Gerar NF Veículos, devem ser diferentes para Entrada e Saída.\r\n"
    "Não será possível gerar a nota fiscal de entada/saída do veículo da oficina!";

// Folds three cases into an empty string: no row, a null column and a blank one. Callers can
// therefore test with empty() alone, but cannot tell the cases apart.
std::string Texto(const std::optional<db::Row>& r, const char* coluna) {
    if (!r) return "";
    const db::Value& v = (*r)[coluna];
    return v.IsNull() ? std::string() : kdt::Trim(v.AsString());
}

// The callback is optional; without one the text is dropped and the caller carries on.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The workshop parameters of one direction, in or out of the branch's state.
struct ParametrosNota {
    std::string transacao, transacaoOposta, cfop, tributacao;
    // Kept as a database value, not as text, because it is bound unchanged into the two payment
    // inserts.
    db::Value condicao;
    bool numeracaoPropria = false;
};

// Column names cannot be bound as parameters, so they are put together from fixed pieces: {0} is
// the direction, {1} the out-of-state suffix and {2} the opposite direction. An exit to another
// state reads TIPO_TRANSACAO_NFSV_FE as TRANSACAO and TIPO_TRANSACAO_NFEV_FE as OPOSTA. Without a
// parameter row both types come back empty and thus equal, which makes the caller stop with the
// kTiposIguais message.
ParametrosNota LeParametros(db::Connection& db, int empresa, int revenda, bool saida, bool foraDoEstado) {
    const std::string fe = foraDoEstado ? "_FE" : "";
    const std::string de = saida ? "NFSV" : "NFEV";
    const std::string oposta = saida ? "NFEV" : "NFSV";
    const auto r = db.Query(fmt::format("select TIPO_TRANSACAO_{0}{1} as TRANSACAO, TIPO_TRANSACAO_{2}{1} as OPOSTA, "
                                        "CODIGO_CFOP_{0}{1} as CFOP, CODIGO_TRIBUTACAO_{0}{1} as TRIBUTACAO, "
                                        "COND_PAGTO_{0}{1} as CONDICAO, GERA_NUMERACAO_NFOS from OFI_PARAMETRO where "
                                        "EMPRESA = :Empresa and REVENDA = :Revenda",
                                        de, fe, oposta),
                            {{"Empresa", empresa}, {"Revenda", revenda}})
                       .FirstRow();
    ParametrosNota p;
    p.transacao = Texto(r, "TRANSACAO");
    p.transacaoOposta = Texto(r, "OPOSTA");
    p.cfop = Texto(r, "CFOP");
    p.tributacao = Texto(r, "TRIBUTACAO");
    if (r) p.condicao = (*r)["CONDICAO"];
    p.numeracaoPropria = Texto(r, "GERA_NUMERACAO_NFOS") == "S";
    return p;
}

}  // namespace

// Returns true when no issued invoice (STATUS 'F') of this type in the current branch has an item
// whose description contains the number, series, chassis and plate together. An invoice still open
// with status 'A' does not count. It relies on GeraNotaEntradaVeiculo writing all four values into
// the description of an exit.
bool TdmOficinaCTServer::VerificaSeTemQueGerarNFSaida(const std::string& sPNumeroNotaFiscal,
                                                      const std::string& sPSerieNotaFiscal,
                                                      const std::string& sPChassi, const std::string& sPPlaca,
                                                      const std::string& sPtipoTransacao) {
    // An empty value becomes "%%", which matches any description that is not null, so a vehicle
    // without a plate is searched by the other three values.
    auto contem = [](const std::string& texto) { return "%" + texto + "%"; };
    return !Db().Query("select first 1 1 from FAT_MOVIMENTO_CAPA C join FAT_MOVIMENTO_DESC_LIVRE D on D.EMPRESA = "
                       "C.EMPRESA and D.REVENDA = C.REVENDA and D.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                       "D.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and D.TIPO_TRANSACAO = C.TIPO_TRANSACAO and "
                       "D.CONTADOR = C.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                       "C.TIPO_TRANSACAO = :Transacao and C.STATUS = 'F' and D.DESCRICAO like :Numero and "
                       "D.DESCRICAO like :Serie and D.DESCRICAO like :Chassi and D.DESCRICAO like :Placa",
                       {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                        {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                        {"Transacao", sPtipoTransacao},
                        {"Numero", contem(sPNumeroNotaFiscal)},
                        {"Serie", contem(sPSerieNotaFiscal)},
                        {"Chassi", contem(sPChassi)},
                        {"Placa", contem(sPPlaca)}})
                 .FirstRow()
                 .has_value();
}

// The early returns are silent, apart from the one for equal transaction types. Exceptions from
// the reads and number draws reach the caller, whereas a failed write is caught, logged and sent
// to the callback, and the method then returns normally.
void TdmOficinaCTServer::GeraNotaEntradaVeiculo(const std::string& PEntradaSaida, const std::string& PGeraNFVeiculoOS,
                                                int PContato, double PValorVeiculo,
                                                transport::Callback* cbPfMensagem) {
    // 1.
    TdmGeralServer& geral = oficina::Geral(*this);
    const int E = Aplicacao ? Aplicacao->Empresa() : 0;
    const int R = Aplicacao ? Aplicacao->Revenda() : 0;
    const int U = Aplicacao ? Aplicacao->Usuario() : 0;
    const int CX = Aplicacao ? Aplicacao->CaixaUsuarioRevenda() : 0;
    // The fraction of the date value is the time of day; floor drops it, so 45000.75 becomes 45000
    // and the invoice dates hold whole days.
    const double D = Aplicacao ? std::floor(Aplicacao->DataProcessamento()) : 0;
    // Any value other than "R" leaves the invoice open. This flag decides the number, series,
    // status and VAL_OUTROS_ICMS, and which rows follow the payment.
    const bool emitida = PGeraNFVeiculoOS == "R";
    // Each statement adds its parameters to a copy, db::Params(base), so base itself keeps just
    // the company and branch.
    const db::Params base{{"Empresa", E}, {"Revenda", R}};

    // 2. The attendance's order.
    const auto os = Db().Query("select NRO_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
                               "and CONTATO = :Contato",
                               db::Params(base).Add("Contato", PContato))
                        .OptionalScalar<int>();
    // Nothing has been drawn or written yet, so a contact without an order leaves no trace.
    if (!os) return;
    const int OS = *os;

    // 3. and 4. The vehicle and its customer.
    const auto veiculo =
        Db().Query("select first 1 A.DEPARTAMENTO, A.CHASSI, A.PLACA, A.MODELO, C.CLIENTE, F.UF_ENTREGA, S.COR, "
                   "S.COD_EAN_GTIN, S.COD_EAN_TRIB_GTIN, M.DES_MODELO, M.POSICAO_FISCAL, K.DES_COR from "
                   "OFI_ORDEM_SERVICO O join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and "
                   "A.CONTATO = O.CONTATO join CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and "
                   "C.CONTATO = A.CONTATO left join FAT_CLIENTE F on F.CLIENTE = C.CLIENTE left join "
                   "OFI_FICHA_SEGUIMENTO S on S.CHASSI = A.CHASSI left join VEI_MODELO M on M.EMPRESA = :Empresa "
                   "and M.MODELO = A.MODELO left join VEI_COR K on K.EMPRESA = :Empresa and cast(K.COR as "
                   "varchar(20)) = cast(S.COR as varchar(20)) where O.EMPRESA = :Empresa and O.REVENDA = :Revenda "
                   "and O.NRO_OS = :NroOS",
                   db::Params(base).Add("NroOS", OS))
            .FirstRow();
    const std::string chassi = Texto(veiculo, "CHASSI");
    const std::string placa = Texto(veiculo, "PLACA");
    const std::string modelo = Texto(veiculo, "MODELO");
    // A missing customer or department is written as 0 and not as null.
    const db::Value cliente = veiculo && !(*veiculo)["CLIENTE"].IsNull() ? (*veiculo)["CLIENTE"] : db::Value::Integer(0);
    const db::Value departamento =
        veiculo && !(*veiculo)["DEPARTAMENTO"].IsNull() ? (*veiculo)["DEPARTAMENTO"] : db::Value::Integer(0);
    const std::string ufRevenda = Aplicacao ? Aplicacao->UFRevenda() : std::string();
    std::string uf = Texto(veiculo, "UF_ENTREGA");
    // A customer without a delivery state counts as being in the branch's state, so the comparison
    // below selects the columns without the _FE suffix. The same value is stored as UF_CLIENTE.
    if (uf.empty()) uf = ufRevenda;
    const std::string posicaoFiscal = modelo.empty() ? std::string() : Texto(veiculo, "POSICAO_FISCAL");

    // 5. and 6. The parameters of the direction; the branch's own number.
    const bool saidaParametros = PEntradaSaida != "E";
    const bool saida = PEntradaSaida == "S";
    const ParametrosNota par = LeParametros(Db(), E, R, saidaParametros, uf != ufRevenda);
    const std::string T = par.transacao;
    // The type under which the vehicle's entry was invoiced. For an exit that is the opposite
    // type, and the lookup of the entry invoice below needs it.
    const std::string transacaoEntrada = saidaParametros ? par.transacaoOposta : par.transacao;
    // Zero means that no number of the branch's own was drawn, and the order number is used in its
    // place. Only an entry in a branch with GERA_NUMERACAO_NFOS set to "S" draws one.
    int numeroRevenda = 0;
    if (!saidaParametros && par.numeracaoPropria)
        numeroRevenda = geral.BuscaProximoNumero(E, R, "OFI_ATENDIMENTO", "NUMERACAO_NFOS", cbPfMensagem, 1);
    // With one type for both directions, the check for an existing invoice below, which goes by
    // order and type, would take the entry's invoice for the exit's.
    if (par.transacao == par.transacaoOposta) {
        Envia(cbPfMensagem, kTiposIguais);
        return;
    }
    // 7.
    const std::string tipoOperacao = kdt::Trim(
        Db().Query("select TIPO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = :Transacao",
                   {{"Empresa", E}, {"Transacao", T}})
            .OptionalScalar<std::string>()
            .value_or(""));
    // 8. One invoice per order and direction.
    if (Db().Query("select first 1 1 from FAT_MOVIMENTO_DESC_LIVRE D join FAT_MOVIMENTO_CAPA C on C.EMPRESA = "
                   "D.EMPRESA and C.REVENDA = D.REVENDA and C.NUMERO_NOTA_FISCAL = D.NUMERO_NOTA_FISCAL and "
                   "C.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = D.TIPO_TRANSACAO and C.CONTADOR "
                   "= D.CONTADOR where D.EMPRESA = :Empresa and D.REVENDA = :Revenda and D.NRO_OS_NFESV = :NroOS and "
                   "D.TIPO_TRANSACAO = :Transacao and C.STATUS in ('F', 'A')",
                   db::Params(base).Add("NroOS", OS).Add("Transacao", T))
            .FirstRow())
        return;
    // 9. and 10. The item's description; an exit names the entry invoice.
    std::optional<db::Row> entrada;
    // Goes through the vehicle record, where this method adds an 'EV' row only in mode "R". When
    // no such row is found, entrada stays empty, the description leaves out the entry invoice and
    // the check in step 11 is skipped.
    if (saida)
        entrada = Db().Query("select first 1 F.NUMERO_NOTA_FISCAL, F.SERIE_NOTA_FISCAL, C.DTA_ENTRADA_SAIDA from "
                             "OFI_FICHA_MOVIMENTO F join FAT_MOVIMENTO_CAPA C on C.EMPRESA = F.EMPRESA and C.REVENDA = "
                             "F.REVENDA and C.NUMERO_NOTA_FISCAL = F.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = "
                             "F.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = F.TIPO_TRANSACAO and C.CONTADOR = "
                             "F.CONTADOR where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.TIPO_TRANSACAO = "
                             ":Transacao and F.NRO_OS = :NroOS and F.TIPO_NF_OS = 'EV' and F.CHASSI = :Chassi",
                             db::Params(base).Add("Transacao", transacaoEntrada).Add("NroOS", OS).Add("Chassi", chassi))
                      .FirstRow();
    // Model M1 named Sedan gives "Modelo: M1 - Sedan Chassi: ... Placa: ...". Chassis and plate
    // must stay in this text, because VerificaSeTemQueGerarNFSaida searches for them.
    std::string descricao = "Modelo: " + modelo + " - " + Texto(veiculo, "DES_MODELO") + " Chassi: " + chassi +
                            " Placa: " + placa;
    const std::string numeroEntrada = Texto(entrada, "NUMERO_NOTA_FISCAL");
    const std::string serieEntrada = Texto(entrada, "SERIE_NOTA_FISCAL");
    if (!saida) {
        descricao += " Ref. O.S. Nro.: " + std::to_string(OS);
    } else {
        descricao += " Cor: " + Texto(veiculo, "COR") + " - " + Texto(veiculo, "DES_COR");
        if (entrada) {
            const db::Value& data = (*entrada)["DTA_ENTRADA_SAIDA"];
            // Number and series of the entry invoice go in exactly as they are later passed to
            // VerificaSeTemQueGerarNFSaida; that is how a later call recognises an exit already
            // issued.
            descricao += " N.F.DE ENTRADA No. " + numeroEntrada + " Série: " + serieEntrada + " De: " +
                         (data.IsNull() ? std::string() : kdt::FormatDateTime("dd/mm/yyyy", data.AsDateTime()));
        }
        if (veiculo) descricao += " Da O.S.: " + std::to_string(OS);
    }
    // 11. An exit some issued invoice already covers.
    if (saida && !numeroEntrada.empty() && !serieEntrada.empty() &&
        !VerificaSeTemQueGerarNFSaida(numeroEntrada, serieEntrada, chassi, placa, T))
        return;

    // 12. to 15. Form, numbers and the mode's values (drawn numbers stay drawn).
    const int formulario = geral.BuscaFormularioNotas(saida ? "S" : "E", "L", cbPfMensagem);
    // Two operation numbers from separate counters: the invoice header stores K in FATOPERACAO and
    // G in OPERACAO. Exchanging them would tie the invoice to the wrong rows.
    const int K = geral.BuscaProximoNumero(E, R, "FAT_OPERACAO", "OPERACAO", cbPfMensagem, 1);
    const int G = geral.BuscaProximoNumero(E, R, "GER_OPERACAO", "OPERACAO", cbPfMensagem, 1);
    const int C = geral.BuscaProximoNumero(E, R, "CAC_CONTATO", "CONTATO", cbPfMensagem, 1);
    const auto parContato = Db().Query("select TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO from OFI_PARAMETRO "
                                       "where EMPRESA = :Empresa and REVENDA = :Revenda",
                                       base)
                                .FirstRow();
    // The contact takes its moment from DataHoraBD, while the invoice and operations use the
    // processing day held in D.
    const db::Value dataContato = db::Value::DateTime(kdt::StrToDateTime(geral.DataHoraBD(false, true)));
    // With order 500, contact 9001 and no number of the branch's own, mode "R" gives 500 and an
    // open invoice gives 9001 with series "DL". If the branch drew 80, mode "R" gives 80.
    const int numero = emitida ? (numeroRevenda > 0 ? numeroRevenda : OS) : C;
    const std::string serie = emitida ? geral.BuscaSerieNota(formulario, cbPfMensagem) : std::string("DL");
    const double outros = emitida ? PValorVeiculo : 0.0;
    const db::Value data = db::Value::Date(D);
    const db::Value valor = db::Value::Double(PValorVeiculo);
    // Unlike Texto, this keeps the column's type and its null, so an absent value is stored as
    // null and not as an empty string.
    auto valorOuNulo = [](const std::optional<db::Row>& r, const char* c) {
        return r ? (*r)[c] : db::Value();
    };
    // The key shared by the header, its item and the vehicle record. All three also write CONTADOR
    // as 0 and have to agree, since the lookups join them on the whole key.
    const db::Params nota = db::Params(base)
                                .Add("Transacao", T)
                                .Add("Nota", numero)
                                .Add("Serie", serie);

    // 16. and 17. One transaction: every write guarded, all or nothing.
    std::string falha, sqlFalha;
    // Remembers the first failure with its SQL and lets the following writes run on. Later errors
    // are ignored, as they may merely result from the first. Nothing is kept after a failure,
    // because falha is checked before the commit.
    auto grava = [&](const std::string& sql, const db::Params& p) {
        try {
            Db().Execute(sql, p);
        } catch (const std::exception& e) {
            if (!falha.empty()) return;
            falha = e.what();
            sqlFalha = sql;
        }
    };
    // Inside a transaction the client holds, a savepoint takes the place of
    // the run's own transaction.
    const bool propria = !Db().InTransaction();
    // Undoes only this method's writes: with a transaction held by the client, whatever the client
    // did before the savepoint remains.
    auto desfaz = [&] {
        if (propria)
            Db().Rollback();
        else
            Db().RollbackToSavepoint("NOTA_VEICULO");
    };
    if (propria)
        Db().StartTransaction();
    else
        Db().Savepoint("NOTA_VEICULO");
    try {
        // This contact is new and numbered C; it is not PContato, the attendance the caller passed
        // in. The header, the payment form and the cash-desk row refer to it.
        grava("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, "
              "ATIVO_PASSIVO, DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, "
              "USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, FORMA_CONTATO, ORIGEM) values (:Empresa, "
              ":Revenda, :Contato, :Data, 'F', :Descricao, 'P', :Departamento, :Tipo, :SubTipo, :Usuario, :Usuario, "
              ":Usuario, :Cliente, :Forma, 'E')",
              db::Params(base)
                  .Add("Contato", C)
                  .Add("Data", dataContato)
                  .Add("Descricao", kDescricaoContato)
                  .Add("Departamento", departamento)
                  .Add("Tipo", valorOuNulo(parContato, "TIPO_CONTATO"))
                  .Add("SubTipo", valorOuNulo(parContato, "SUB_TIPO_CONTATO"))
                  .Add("Usuario", U)
                  .Add("Cliente", cliente)
                  .Add("Forma", valorOuNulo(parContato, "FORMA_CONTATO")));
        grava("insert into FAT_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO) values (:Empresa, :Revenda, :K, "
              ":Data)",
              db::Params(base).Add("K", K).Add("Data", data));
        grava("insert into GER_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO) values "
              "(:Empresa, :Revenda, :G, :Data, :Descricao, :Usuario)",
              db::Params(base).Add("G", G).Add("Data", data).Add("Descricao", kDescricaoOperacao).Add("Usuario", U));
        // The status written here drives the later checks: both 'F' and 'A' block a second invoice
        // for the same order and type, but only 'F' counts for VerificaSeTemQueGerarNFSaida.
        grava("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, TIPO_TRANSACAO, NUMERO_NOTA_FISCAL, "
              "SERIE_NOTA_FISCAL, CONTADOR, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, MODALIDADE, STATUS, VIA_TRANSPORTE, "
              "FATOPERACAO, CLIENTE, DEPARTAMENTO, OPERACAO, USUARIO, CONTATO, TOT_NOTA_FISCAL, TOT_MERCADORIA, "
              "CANCELAR, INTEGRACAO_LIVRO_FISCAL, VAL_OUTROS_ICMS, UF_CLIENTE, CAIXA) values (:Empresa, :Revenda, "
              ":Transacao, :Nota, :Serie, 0, :Data, :Data, 'V', :Status, 1, :K, :Cliente, :Departamento, :G, "
              ":Usuario, :Contato, :Valor, :Valor, 'C', 'S', :Outros, :Uf, :Caixa)",
              db::Params(nota)
                  .Add("Data", data)
                  .Add("Status", emitida ? "F" : "A")
                  .Add("K", K)
                  .Add("Cliente", cliente)
                  .Add("Departamento", departamento)
                  .Add("G", G)
                  .Add("Usuario", U)
                  .Add("Contato", C)
                  .Add("Valor", valor)
                  .Add("Outros", db::Value::Double(outros))
                  .Add("Uf", uf)
                  .Add("Caixa", CX));
        // NRO_OS_NFESV is what the check in step 8 searches; without it a repeated call would not
        // find this invoice. The single item has quantity 1 and the full value, so its total
        // equals that of the header.
        grava("insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, TIPO_TRANSACAO, NUMERO_NOTA_FISCAL, "
              "SERIE_NOTA_FISCAL, CONTADOR, ORDEM, DESCRICAO, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, "
              "CODIGO_TRIBUTACAO, TIPO, VAL_OUTROS, NRO_OS_NFESV, POSICAO_FISCAL, INCIDE_IRRF, COD_EAN_GTIN, "
              "COD_EAN_TRIB_GTIN, CHASSI_OS_NFESV) values (:Empresa, :Revenda, :Transacao, :Nota, :Serie, 0, 1, "
              ":Descricao, 1, :Valor, :Cfop, :Tributacao, 'I', :Outros, :NroOS, :Posicao, 'N', :Ean, :EanTrib, "
              ":Chassi)",
              db::Params(nota)
                  .Add("Descricao", descricao)
                  .Add("Valor", valor)
                  .Add("Cfop", par.cfop)
                  .Add("Tributacao", par.tributacao)
                  .Add("Outros", db::Value::Double(outros))
                  .Add("NroOS", OS)
                  .Add("Posicao", posicaoFiscal.empty() ? db::Value() : db::Value::String(posicaoFiscal))
                  .Add("Ean", valorOuNulo(veiculo, "COD_EAN_GTIN"))
                  .Add("EanTrib", valorOuNulo(veiculo, "COD_EAN_TRIB_GTIN"))
                  .Add("Chassi", chassi));
        // The number goes to the original attendance, PContato, and not to the new contact C.
        if (emitida)
            grava("update OFI_ATENDIMENTO set NUMERACAO_NFOS = :Nota where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "and CONTATO = :Contato",
                  db::Params(base).Add("Nota", numero).Add("Contato", PContato));
        // The whole value falls under one condition, recorded twice: here for billing operation K,
        // and in the next insert for contact C as 100 percent.
        grava("insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
              "VAL_OPERACAO_CONDICAO, CAIXA) values (:Empresa, :Revenda, :K, :Condicao, 1, :Valor, :Caixa)",
              db::Params(base).Add("K", K).Add("Condicao", par.condicao).Add("Valor", valor).Add("Caixa", CX));
        grava("insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, "
              "PERCENTUAL) values (:Empresa, :Revenda, :Contato, 1, :Condicao, 1, :Valor, 100)",
              db::Params(base).Add("Contato", C).Add("Condicao", par.condicao).Add("Valor", valor));
        if (emitida) {
            // The 'EV' row written for an entry is the one a later exit looks up by order, chassis
            // and type to name the entry invoice in its description.
            grava("insert into OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "CONTADOR, TIPO_TRANSACAO, NRO_OS, OBSERVACAO, TIPO_NF_OS) values (:Chassi, :Empresa, :Revenda, "
                  ":Nota, :Serie, 0, :Transacao, :NroOS, :Obs, :Tipo)",
                  db::Params(nota)
                      .Add("Chassi", chassi)
                      .Add("NroOS", OS)
                      .Add("Obs", saidaParametros ? kObsSaida : kObsEntrada)
                      .Add("Tipo", saidaParametros ? "SV" : "EV"));
        } else {
            const db::Params fila = db::Params(base).Add("Contato", C);
            // Clears any 'X' row of this contact first, so that the insert below leaves a single
            // one in the queue.
            grava("delete from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                  ":Contato and TIPO_OS = 'X'",
                  fila);
            grava("insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, TIPO_OS, "
                  "TIPO_TRANSACAO, TIPO_OPERACAO, SEGURADORA, CAIXA) values (:Empresa, :Revenda, :Contato, 'L', "
                  "'P', 'X', :Transacao, :TipoOperacao, 'N', :Caixa)",
                  db::Params(fila).Add("Transacao", T).Add("TipoOperacao", tipoOperacao).Add("Caixa", CX));
            // The open invoice is numbered by its contact, so the number that mode "R" would have
            // used, the branch's own or else the order's, is kept here in NUMERACAO_NFOS.
            grava("insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, USUARIO, "
                  "PROXIMA_SOLICITACAO, CLIENTE_EMISSAO_NF, CLIENTE_FATURAMENTO, NUMERACAO_NFOS, DTA_AGENDAMENTO) "
                  "values (:Empresa, :Revenda, :Contato, 'L', 9, :Usuario, 1, :Cliente, :Cliente, :Numeracao, "
                  ":Data)",
                  db::Params(fila)
                      .Add("Usuario", U)
                      .Add("Cliente", cliente)
                      .Add("Numeracao", numeroRevenda > 0 ? numeroRevenda : OS)
                      .Add("Data", data));
        }
    } catch (...) {
        // Reached by whatever grava does not catch, such as an error while the parameters are
        // being built. The writes are undone and the exception goes on to the caller, without the
        // log entry or message used for a failed write.
        desfaz();
        throw;
    }
    // An empty falha means that no write reported an error. With a savepoint the rows are merely
    // released into the client's transaction, and the client decides whether they are committed.
    if (falha.empty()) {
        if (propria)
            Db().Commit();
        else
            Db().ReleaseSavepoint("NOTA_VEICULO");
        return;
    }
    desfaz();
    // Logged after the rollback, so that the log row stays.
    RegistraErro(fmt::format("GeraNotaEntradaVeiculo: {}", falha), "GeraNotaEntradaVeiculo", falha, sqlFalha, "");
    Envia(cbPfMensagem, "mtError#$#Não foi possível gerar a nota fiscal de entrada/saída do veículo da oficina: " +
                            falha);
}

}  // namespace dms
