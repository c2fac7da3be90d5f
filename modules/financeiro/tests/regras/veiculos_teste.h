// Vehicle invoices for the rules that adjust existing payables: an entry
// note that brought a vehicle in (with its payables), the invoice that sells
// it, the vehicle with its commercialisation type, and the calendar cleared
// around the dates the tests use.
#pragma once

#include <string>

#include "regras_teste.h"

namespace regras_teste {

// The calendar of branch 1 without rows from January to June 2030: every
// weekday counts as a working day, Saturday and Sunday do not.
inline void CalendarioLivre(dms::db::Connection& db) {
    Exec(db,
         "delete from GER_CALENDARIO where EMPRESA = 1 and REVENDA = 1 and DTA_CALENDARIO between '2030-01-01' and "
         "'2030-06-30'");
}

// An invoice of branch 1 (series "1", counter 0) of the transaction type
// given ("PE1" a normal entry, "PV1" a normal sale).
inline void NotaVeiculo(dms::db::Connection& db, long long numero, const std::string& transacao, long long fatOperacao,
                        long long operacao, const Value& entradaSaida, const Value& documento,
                        const Campos& mais = {}) {
    Campos c{{"EMPRESA", I(1)},
             {"REVENDA", I(1)},
             {"NUMERO_NOTA_FISCAL", I(numero)},
             {"SERIE_NOTA_FISCAL", S("1")},
             {"TIPO_TRANSACAO", S(transacao)},
             {"CONTADOR", I(0)},
             {"FATOPERACAO", I(fatOperacao)},
             {"OPERACAO", I(operacao)},
             {"DTA_ENTRADA_SAIDA", entradaSaida},
             {"DTA_DOCUMENTO", documento}};
    for (const auto& [k, v] : mais) c[k] = v;
    Insere(db, "FAT_MOVIMENTO_CAPA", c);
}

// A vehicle line of that invoice; vehicle codes are text ("N97201").
inline void LinhaVeiculo(dms::db::Connection& db, long long numero, const std::string& transacao,
                         const std::string& veiculo, int ordem = 1) {
    Insere(db, "FAT_MOVIMENTO_VEICULO",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"NUMERO_NOTA_FISCAL", I(numero)},
            {"SERIE_NOTA_FISCAL", S("1")},
            {"TIPO_TRANSACAO", S(transacao)},
            {"CONTADOR", I(0)},
            {"ORDEM", I(ordem)},
            {"VEICULO", S(veiculo)}});
}

// A vehicle ("N" new, "U" used) of a commercialisation type, brought in by
// entry note numero ("PE1").
inline void Veiculo(dms::db::Connection& db, const std::string& veiculo, const std::string& novoUsado,
                    const Value& tipo, long long notaEntrada) {
    Insere(db, "VEI_VEICULO",
           {{"EMPRESA", I(1)},
            {"VEICULO", S(veiculo)},
            {"NOVO_USADO", S(novoUsado)},
            {"TIPO_COMERCIALIZACAO", tipo},
            {"EMPRESA_NFENTRADA", I(1)},
            {"REVENDA_NFENTRADA", I(1)},
            {"NUMERO_NOTA_NFENTRADA", I(notaEntrada)},
            {"SERIE_NOTA_NFENTRADA", S("1")},
            {"TIPO_TRANSACAO_NFENTRADA", S("PE1")},
            {"CONTADOR_NFENTRADA", I(0)}});
}

// A commercialisation type with the values given (the others null).
inline void TipoComercializacao(dms::db::Connection& db, long long tipo, const Campos& valores) {
    Campos c{{"EMPRESA", I(1)}, {"TIPO_COMERCIALIZACAO", I(tipo)}};
    for (const auto& [k, v] : valores) c[k] = v;
    Insere(db, "VEI_TIPO_COMERCIALIZACAO", c);
}

// An open payable ("CP", "EM") of branch 1 due on 31/12/2030 unless the
// values say otherwise.
inline void Pagavel(dms::db::Connection& db, long long titulo, long long duplicata, long long cliente,
                    long long operacao, double valor, const Campos& mais = {}) {
    Campos c{{"EMPRESA", I(1)},
             {"REVENDA", I(1)},
             {"TITULO", I(titulo)},
             {"DUPLICATA", Dup(static_cast<int>(duplicata))},
             {"CLIENTE", I(cliente)},
             {"TIPO", S("CP")},
             {"PAGAR_RECEBER", S("P")},
             {"STATUS", S("EM")},
             {"OPERACAO", I(operacao)},
             {"VAL_TITULO", D(valor)},
             {"DTA_VENCIMENTO", Dt(2030, 12, 31)}};
    for (const auto& [k, v] : mais) c[k] = v;
    Insere(db, "FIN_TITULO", c);
}

// The due date of a title of branch 1 (0 when the title is not there).
inline double Vencimento(dms::db::Connection& db, long long titulo, long long duplicata, long long cliente,
                         const std::string& tipo = "CP") {
    auto r = db.Query(
                   "select DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = :T and "
                   "DUPLICATA = :D and CLIENTE = :C and TIPO = :Tipo",
                   {{"T", titulo}, {"D", Duplicata(static_cast<int>(duplicata))}, {"C", cliente}, {"Tipo", tipo}})
                 .FirstRow();
    return r ? (*r)[0].AsDateTime() : 0;
}

}  // namespace regras_teste
