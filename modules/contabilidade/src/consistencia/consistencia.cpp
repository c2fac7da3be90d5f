// The accounting checks the client runs before it closes a period or exports
// the books: a month's journal entries (balance, counterparts, division
// split) and a year's opening balances against their divisions. Neither
// changes data; every work table belongs to the call.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/contabilidade_server.h"
#include "dms/db/client_dataset.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using Json = nlohmann::json;

// A value of a work table's row: null, a blank text and the number 0 are
// empty.
bool Vazio(const Json& v) {
    if (v.is_null()) return true;
    // The text "0" counts as filled; zero is empty only when it comes as a number.
    if (v.is_string()) return kdt::Trim(v.get<std::string>()).empty();
    if (v.is_number()) return v.get<double>() == 0;
    return false;
}

double Numero(const Json& v) { return transport::pacote::Numero(v); }
// Trimmed so that account codes from different tables compare equal as map keys.
std::string Texto(const Json& v) { return kdt::Trim(transport::pacote::Texto(v)); }

// The entry's value and its division values pass through the same rounding before they are
// subtracted in Divisoes.
double Centavos(double v) { return kdt::RoundToKDT(v, -2); }

// The rows of a work table as objects by field name.
std::vector<Json> Linhas(db::ClientDataSet& cds) {
    // Names are put in upper case so that the lookups below work whatever case the provider
    // returns. Values are paired with fields by position, and a row shorter than the field list
    // simply lacks the last keys.
    std::vector<Json> linhas;
    const Json pacote = cds.Data();
    const Json& campos = pacote["fields"];
    for (const Json& r : pacote["rows"]) {
        Json o = Json::object();
        for (std::size_t i = 0; i < campos.size() && i < r.size(); ++i)
            o[kdt::UpperCase(campos[i].value("name", std::string()))] = r[i];
        linhas.push_back(std::move(o));
    }
    return linhas;
}

// Each division type letter and the column of the division lines it names.
constexpr std::pair<char, const char*> kTiposDivisao[] = {
    {'C', "CENTRO_CUSTO"}, {'F', "FONTE"}, {'S', "SECAO_OFICINA"},
    {'T', "TIPO_ITEM"},    {'M', "MODALIDADE_OPERACAO"}, {'G', "CATEGORIA"},
};

// What the chart says of an account's divisions: "S" in lancamentoDividido makes them mandatory,
// and a nivelDivisao above 0 replaces the fixed column rules by the account's own list of types.
struct Conta {
    std::string lancamentoDividido;
    int nivelDivisao = 0;
};

// Serves main entries and counterparts alike. A natureza of "C" is a credit; anything else is
// summed as a debit.
struct Lancamento {
    int anoMes = 0;
    int lancamento = 0;
    std::string conta;
    std::string natureza;
    double valor = 0;
};

// The work state of one ConsisteLancamento call.
class ConsistenciaDoMes {
public:
    // Le must run before Verifica, and once per object, since it appends to the lists it fills.
    // The providers are kept as plain pointers and must outlive the object.
    ConsistenciaDoMes(db::DataSetProvider* consistencia, db::DataSetProvider* lancaDivisao, int empresa, int revenda)
        : dspConsistencia_(consistencia), dspLancaDivisao_(lancaDivisao), empresa_(empresa), revenda_(revenda) {}

    // The four work tables of the month.
    void Le(int anoMes, int diaIni, int diaFim, const std::string& contaIni, const std::string& contaFim) {
        // The day range counts only when both days are above 0, and the account range is dropped
        // when either end is the text "0".
        const bool dias = diaIni > 0 && diaFim > 0;
        const bool contas = contaIni != "0" && contaFim != "0";
        const std::string doMes = " L.EMPRESA = :EMPRESA and L.REVENDA = :REVENDA and L.ANO_MES = :ANO_MES";
        const std::string dosDias = dias ? " and L.DIA between :DIAINI and :DIAFIM" : "";
        Json params{{"EMPRESA", empresa_}, {"REVENDA", revenda_}, {"ANO_MES", anoMes}};
        if (dias) {
            params["DIAINI"] = diaIni;
            params["DIAFIM"] = diaFim;
        }
        // The account range goes to the main entries' statement alone. Division lines and
        // counterparts are read without it, so that an entry inside the range still finds a
        // counterpart booked to an account outside it.
        Json paramsPrincipais = params;
        if (contas) {
            paramsPrincipais["CONTAINI"] = contaIni;
            paramsPrincipais["CONTAFIM"] = contaFim;
        }
        for (const Json& r :
             Tabela("select L.LANCAMENTO, L.NATUREZA, L.VAL_LANCAMENTO, L.CONTA, L.ANO_MES from CTB_LANCAMENTO L where" +
                        doMes + " and L.LCO_ORIGEM is null" + dosDias +
                        (contas ? " and L.CONTA between :CONTAINI and :CONTAFIM" : "") + " order by L.LANCAMENTO",
                    paramsPrincipais))
            principais_.push_back(De(r));
        // Holds the lines of main entries and counterparts together. The entry number is enough as
        // a key because company, branch and month are fixed by the call. The order by SEQUENCIA
        // matters: Divisoes checks the types on the first line.
        for (const Json& r : Tabela("select D.* from CTB_LANCAMENTO_DIVIDIDO D join CTB_LANCAMENTO L on L.EMPRESA = "
                                    "D.EMPRESA and L.REVENDA = D.REVENDA and L.ANO_MES = D.ANO_MES and L.LANCAMENTO = "
                                    "D.LANCAMENTO where" +
                                        doMes + dosDias + " order by D.LANCAMENTO, D.SEQUENCIA",
                                    params))
            divisoes_[static_cast<int>(Numero(r["LANCAMENTO"]))].push_back(r);
        for (const Json& r : Tabela("select LANCAMENTO_DIVIDIDO, CONTA, NIVEL_DIVISAO from CTB_CONTA where EMPRESA = "
                                    ":EMPRESA and REVENDA = :REVENDA",
                                    {{"EMPRESA", empresa_}, {"REVENDA", revenda_}}))
            contas_[Texto(r["CONTA"])] = Conta{Texto(r["LANCAMENTO_DIVIDIDO"]), static_cast<int>(Numero(r["NIVEL_DIVISAO"]))};
        // Grouped by the entry they answer to, so Verifica finds all the counterparts of a main
        // entry with one lookup.
        for (const Json& r : Tabela("select L.CONTA, L.LANCAMENTO, L.VAL_LANCAMENTO, L.NATUREZA, L.LCO_ORIGEM, "
                                    "L.ANO_MES from CTB_LANCAMENTO L where" +
                                        doMes + dosDias + " and L.LCO_ORIGEM is not null order by L.LCO_ORIGEM, "
                                                          "L.LANCAMENTO",
                                    params))
            contrapartidas_[static_cast<int>(Numero(r["LCO_ORIGEM"]))].push_back(De(r));
    }

    // The code of each main entry that fails (0 when it passes).
    template <class Achado>
    void Verifica(Achado&& achado) {
        // Gives at most one code per main entry: 1, 3 or 6 from the division check, 2 without
        // counterparts, 5 when debits and credits differ. When the entry's own divisions fail, its
        // counterparts are not looked at.
        for (const Lancamento& l : principais_) {
            double debito = 0, credito = 0;
            (l.natureza == "C" ? credito : debito) += l.valor;
            int codigo = Divisoes(l);
            if (codigo == 0) {
                const auto it = contrapartidas_.find(l.lancamento);
                if (it == contrapartidas_.end()) {
                    codigo = 2;
                } else {
                    for (const Lancamento& c : it->second) {
                        // A counterpart's failure is reported under the main entry. The loop does
                        // not stop there, so with several failing counterparts the code of the
                        // last one stays.
                        if (const int dela = Divisoes(c)) codigo = dela;
                        (c.natureza == "C" ? credito : debito) += c.valor;
                    }
                }
                // The margin absorbs binary remainders of the sums. A debit of 100 against credits
                // of 60 and 40 passes; against 60 and 30 it leaves 10 and gives 5. A division code
                // found before is not overwritten.
                if (codigo == 0 && std::fabs(debito - credito) > 0.001) codigo = 5;
            }
            if (codigo != 0) achado(codigo, l);
        }
    }

private:
    // Each statement gets a data set of its own, and the rows are copied out before it goes away.
    // The keys of params must be the parameter names used in the statement.
    std::vector<Json> Tabela(const std::string& sql, const Json& params) {
        db::ClientDataSet cds("cdsConsistencia", dspConsistencia_);
        cds.SetCommandText(sql);
        for (auto it = params.begin(); it != params.end(); ++it) cds.SetParam(it.key(), it.value());
        cds.Open();
        return Linhas(cds);
    }

    // Reads five columns, so both statements that feed it must select all of them.
    static Lancamento De(const Json& r) {
        return Lancamento{static_cast<int>(Numero(r["ANO_MES"])), static_cast<int>(Numero(r["LANCAMENTO"])),
                          Texto(r["CONTA"]), Texto(r["NATUREZA"]), Numero(r["VAL_LANCAMENTO"])};
    }

    // The division types the account requires, read again only when the
    // account differs from the last one asked.
    const std::set<char>& TiposExigidos(const std::string& conta) {
        // The returned reference is to the shared set, which the next call for another account
        // refills; use it before asking again.
        if (!contaDosTipos_ || *contaDosTipos_ != conta) {
            db::ClientDataSet cdsLancaDivisao("cdsLancaDivisao", dspLancaDivisao_);
            cdsLancaDivisao.SetParam("EMPRESA", empresa_);
            cdsLancaDivisao.SetParam("REVENDA", revenda_);
            cdsLancaDivisao.SetParam("CONTA", conta);
            cdsLancaDivisao.Open();
            tipos_.clear();
            for (cdsLancaDivisao.First(); !cdsLancaDivisao.Eof(); cdsLancaDivisao.Next()) {
                const std::string t = kdt::Trim(cdsLancaDivisao.FieldByName("TIPO_DIVISAO").AsString());
                // Only the first letter counts, in upper case to match kTiposDivisao. The cast is
                // needed because toupper is undefined for negative char values.
                if (!t.empty()) tipos_.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(t[0]))));
            }
            // Remembered even when no type was found, so an account without types is not read
            // again for its next entry.
            contaDosTipos_ = conta;
        }
        return tipos_;
    }

    // The division check of one entry: its code, 0 when it passes.
    int Divisoes(const Lancamento& l) {
        const auto conta = contas_.find(l.conta);
        // Accounts whose code starts with '3' or a higher character need divisions whatever the
        // chart says: "3.1.01" does, "1.1.01" only if the chart has "S".
        const bool resultado = !l.conta.empty() && l.conta[0] >= '3';
        const bool obrigatoria =
            resultado || (conta != contas_.end() && kdt::UpperCase(conta->second.lancamentoDividido) == "S");
        const int nivel = conta == contas_.end() ? 0 : conta->second.nivelDivisao;
        // A shared empty list lets linhas be a reference in both cases, without copying the lines.
        static const std::vector<Json> kNenhuma;
        const auto achadas = divisoes_.find(l.lancamento);
        const std::vector<Json>& linhas = achadas == divisoes_.end() ? kNenhuma : achadas->second;

        if (nivel > 0 && !linhas.empty()) {
            const std::set<char>& exigidos = TiposExigidos(l.conta);
            const Json& primeira = linhas.front();
            for (const auto& [tipo, coluna] : kTiposDivisao) {
                // The key is tested first because reading a missing key of a const Json with [] is
                // not allowed.
                const bool preenchido = primeira.contains(coluna) && !Vazio(primeira[coluna]);
                // Fails both ways, for a required type left empty and for a filled one not
                // required. If the account asks for C alone and the line has CENTRO_CUSTO 5 and
                // FONTE 2, C agrees but F does not, giving 6.
                if (exigidos.contains(tipo) != preenchido) return 6;
            }
        }
        // Starts at the entry's value and loses each line's value: 100 with lines of 60 and 40
        // ends at 0. With no lines the whole value remains, so a nonzero entry gets 3 at the end.
        double resto = Centavos(l.valor);
        for (const Json& d : linhas) {
            const double valor = Numero(d["VAL_DIVISAO"]);
            resto -= Centavos(valor);
            // Without a division level the columns are checked line by line. A mandatory division
            // needs its cost centre, and an item type wherever a category is given; the division
            // branch is needed even when the division is not mandatory.
            if (nivel == 0) {
                if (obrigatoria && Vazio(d["CENTRO_CUSTO"])) return 1;
                if (obrigatoria && !Vazio(d["CATEGORIA"]) && Vazio(d["TIPO_ITEM"])) return 1;
                if (Vazio(d["REVENDA_DIVISAO"])) return 1;
            }
            // Refused on its own because it could hide in a sum that closes, such as 120 and -20
            // for an entry of 100. A missing column on the same line is reported first, as 1.
            if (valor < 0) return 3;
        }
        return std::fabs(resto) > 0.001 ? 3 : 0;
    }

    db::DataSetProvider* dspConsistencia_;
    db::DataSetProvider* dspLancaDivisao_;
    int empresa_;
    int revenda_;
    // In order of entry number, which is also the order in which failures are reported.
    std::vector<Lancamento> principais_;
    std::map<int, std::vector<Json>> divisoes_;
    std::map<std::string, Conta> contas_;
    std::map<int, std::vector<Lancamento>> contrapartidas_;
    // Empty until the first read, so that a blank account is not mistaken for one already read.
    std::optional<std::string> contaDosTipos_;
    std::set<char> tipos_;
};

// The lines of a list text (carriage return and line feed, or line feed
// alone); a final line break adds no line.
std::vector<std::string> LinhasDoTexto(const std::string& texto) {
    // Blank lines in the middle are kept as empty items: "a\r\n\r\nb\n" gives "a", "" and "b".
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string::npos) fim = texto.size();
        std::string linha = texto.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        linhas.push_back(std::move(linha));
        // When no line feed was left, fim is the size, so this passes the end and stops the loop.
        inicio = fim + 1;
    }
    return linhas;
}

// Describes one column of a packet built by hand; the callers give a size to text columns and 0 to
// numbers.
Json CampoDoPacote(const char* nome, const char* tipo, int tamanho) {
    return Json{{"name", nome}, {"type", tipo}, {"size", tamanho}, {"required", false}, {"flags", Json::array({"update"})}};
}

}  // namespace

// The list text goes both in and out: lines already in it are kept and new ones added after them,
// so successive calls can gather several months. The result is true only when the final list is
// empty, so lines brought in by the caller also make it false.
bool TdmContabilidadeServer::ConsisteLancamento(int anoMes, int diaIni, int diaFim, const std::string& contaIni,
                                                const std::string& contaFim, std::string& inconsistencia,
                                                bool pPeriodo) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    std::vector<std::string> lista = LinhasDoTexto(inconsistencia);
    // The parts are joined without a separator, which works because the codes have one digit: code
    // 5, month 202403 and entry 1234 give "52024031234", or "51234" without pPeriodo.
    auto acrescenta = [&](int codigo, int anoMesDoLancamento, int lancamento) {
        lista.push_back(std::to_string(codigo) + (pPeriodo ? std::to_string(anoMesDoLancamento) : std::string()) +
                        std::to_string(lancamento));
    };

    ConsistenciaDoMes mes(FindProvider("dspConsistencia"), FindProvider("dspLancaDivisao"), empresa, revenda);
    // Trimmed so that an account of "0" with blanks around it still switches the range off.
    mes.Le(anoMes, diaIni, diaFim, kdt::Trim(contaIni), kdt::Trim(contaFim));
    // These failures come first in the list; those with code 7 follow, from a query over the whole
    // month that takes neither the day nor the account range. An entry can therefore appear under
    // more than one code.
    mes.Verifica([&](int codigo, const Lancamento& l) { acrescenta(codigo, l.anoMes, l.lancamento); });

    // Counterparts whose origin entry is itself a counterpart.
    for (const db::Row& r :
         Db().Query("select C.ANO_MES, C.LANCAMENTO from CTB_LANCAMENTO C join CTB_LANCAMENTO B on B.EMPRESA = "
                    "C.EMPRESA and B.REVENDA = C.REVENDA and B.ANO_MES = C.ANO_MES and B.LANCAMENTO = C.LCO_ORIGEM "
                    "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.ANO_MES = :AnoMes and B.LCO_ORIGEM is "
                    "not null order by C.LANCAMENTO",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"AnoMes", anoMes}})
             .Rows())
        acrescenta(7, r.Get<int>("ANO_MES"), r.Get<int>("LANCAMENTO"));

    // Rebuilt from the list, so incoming lines that ended in a line feed alone now end in carriage
    // return and line feed.
    inconsistencia.clear();
    for (const std::string& linha : lista) inconsistencia += linha + "\r\n";
    return lista.empty();
}

bool TdmContabilidadeServer::ConsisteSaldo(const std::string& pAno, transport::Packet& pConsisteSaldoAnterior) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const int ano = kdt::StrToInt(kdt::Trim(pAno));
    Json linhas = Json::array();
    const std::vector<db::Row> saldos =
        Db().Query("select S.CONTA, S.SALDO from CTB_SALDO_ANTERIOR S join CTB_CONTA C on C.EMPRESA = S.EMPRESA and "
                   "C.REVENDA = S.REVENDA and C.CONTA = S.CONTA where S.EMPRESA = :Empresa and S.REVENDA = :Revenda "
                   "and S.ANO = :Ano and C.NIVEL = 'A' order by S.CONTA",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Ano", ano}})
            .Rows();
    // Runs one division query per analytic account that has an opening balance in the year;
    // accounts with divisions but no balance row are not visited.
    for (const db::Row& s : saldos) {
        const std::string conta = s.Get<std::string>("CONTA");
        const double saldo = s.Get<double>("SALDO");
        const std::vector<db::Row> divisoes =
            Db().Query("select REVENDA_DIVISAO, sum(SALDO) as SALDO_DIVISAO from CTB_SALDO_ANTERIOR_DIVISAO where "
                       "EMPRESA = :Empresa and REVENDA = :Revenda and ANO = :Ano and CONTA = :Conta group by "
                       "REVENDA_DIVISAO order by REVENDA_DIVISAO",
                       {{"Empresa", empresa}, {"Revenda", revenda}, {"Ano", ano}, {"Conta", conta}})
                .Rows();
        std::string erro;
        double somaDivisao = 0;
        if (divisoes.empty()) erro = "Sem Divisão ";
        for (const db::Row& d : divisoes) {
            somaDivisao += d.Get<double>("SALDO_DIVISAO");
            // Null is tested first so that the number is not read from an empty field. One group
            // without a branch is enough to mark the account, though the sum still takes in all
            // the groups.
            if (d["REVENDA_DIVISAO"].IsNull() || d.Get<int>("REVENDA_DIVISAO") == 0) erro = "Sem Revenda";
        }
        // Amounts are compared only when the divisions themselves are in order. The margin lies
        // just under one cent, so 100.00 against 99.99 is reported while binary remainders are
        // not.
        if (erro.empty() && std::fabs(saldo - somaDivisao) > 0.009) erro = "Valor Divergente";
        // Must come last, as it withdraws any error found above: an account with zero on both
        // sides is not reported even without divisions, nor when divisions of 50 and -50 cancel
        // out.
        if (std::fabs(saldo) <= 0.009 && std::fabs(somaDivisao) <= 0.009) erro.clear();
        // The values follow the order of the fields declared below; LOGIN is left blank.
        if (!erro.empty()) linhas.push_back(Json::array({conta, erro, saldo, somaDivisao, ""}));
    }
    // Built even when no row was found, so the packet still carries its columns. The member and
    // the output parameter receive the same content.
    cdsConsisteSaldoAnterior = Json{{"fields", Json::array({CampoDoPacote("CONTA", "string", 20),
                                                            CampoDoPacote("ERRO", "string", 70),
                                                            CampoDoPacote("SALDO_CONTA", "double", 0),
                                                            CampoDoPacote("SALDO_DIVISAO", "double", 0),
                                                            CampoDoPacote("LOGIN", "string", 70)})},
                                    {"rows", linhas}};
    pConsisteSaldoAnterior = transport::Packet{cdsConsisteSaldoAnterior};
    return linhas.empty();
}

}  // namespace dms
