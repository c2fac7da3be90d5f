// The package object's binding to the session and its balance queries.
#include "rividavarovuzav01/contabilidade_bd.h"

#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "saldos.h"

namespace rividavarovuzav01 {

// The pointer argument is ignored, so construction binds nothing. An owner has to call
// AtualizaTAplicacao and then SetaSQLConnection before a balance query can get its connection from
// Db().
TddmContabilidadeBD::TddmContabilidadeBD(const void*) {}
TddmContabilidadeBD::~TddmContabilidadeBD() = default;

// Stores the session's pointers without taking ownership and without touching ligado_. Calling it
// again while the object is switched on therefore changes the connection that the next Db() call
// hands out.
void TddmContabilidadeBD::AtualizaTAplicacao(dms::TAplicacao* aplicacao, dms::db::Connection* conexao, int sessao) {
    aplicacao_ = aplicacao;
    conexao_ = conexao;
    sessao_ = sessao;
}

// The check comes before the flag, so a failed call leaves ligado_ as it was. AtualizaTAplicacao
// must have supplied a connection first.
void TddmContabilidadeBD::SetaSQLConnection() {
    if (!conexao_) throw std::runtime_error("Conexão com o banco de dados não informada.");
    ligado_ = true;
}

// Only the flag drops. The pointer stays, so SetaSQLConnection can switch the object on again
// without another AtualizaTAplicacao.
void TddmContabilidadeBD::LimpaSQLConnection() { ligado_ = false; }

// Lets go of the borrowed objects without deleting them. Afterwards Db() throws and Empresa() and
// Revenda() answer 0, until a new AtualizaTAplicacao and SetaSQLConnection; sessao_ keeps its last
// value.
void TddmContabilidadeBD::FinalizaDM() {
    ligado_ = false;
    conexao_ = nullptr;
    aplicacao_ = nullptr;
}

// Single gate to the database for the queries below. Both conditions are needed: the flag can
// still be set after AtualizaTAplicacao has replaced the connection with a null one.
dms::db::Connection& TddmContabilidadeBD::Db() const {
    if (!ligado_ || !conexao_) throw std::runtime_error("Conexão com o banco de dados não informada.");
    return *conexao_;
}

// Answers 0 rather than failing when no application is bound, so a query built from it then
// filters on company 0. In methods with a parameter of the same name, the parameter hides this
// function.
int TddmContabilidadeBD::Empresa() const { return aplicacao_ ? aplicacao_->Empresa() : 0; }
int TddmContabilidadeBD::Revenda() const { return aplicacao_ ? aplicacao_->Revenda() : 0; }

namespace {

// The year's opening balance plus the entries up to day DiaFim of AnoMes
// (0: the whole month).
Filtro AteMes(int empresa, int revenda, int anoMes, int diaFim) {
    Filtro f;
    f.empresa = empresa;
    f.revenda = revenda;
    // Integer division drops the month and the 1 puts January in its place: 202405 becomes 2024,
    // then 202400, then 202401.
    f.anoMesIni = anoMes / 100 * 100 + 1;
    f.anoMesFim = anoMes;
    f.diaFim = diaFim;
    // This is what makes the result a balance and not a movement. NoMes leaves the flag at its
    // default.
    f.comAbertura = true;
    return f;
}

// The entries of AnoMes from day DiaIni to day DiaFim (0: open ends).
Filtro NoMes(int empresa, int revenda, int anoMes, int diaIni, int diaFim) {
    Filtro f;
    f.empresa = empresa;
    f.revenda = revenda;
    // Both ends start on the same month. Callers that need a longer period move anoMesFim
    // afterwards.
    f.anoMesIni = f.anoMesFim = anoMes;
    f.diaIni = diaIni;
    f.diaFim = diaFim;
    return f;
}

// Turns single selections into filter lists. A number of 0 or less, or a text that parses to no
// items, adds nothing and so leaves that division unrestricted by this call. Everything is
// appended, so it can be combined with Listas on the same filter.
void Divisoes(Filtro& f, int CCusto, int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
              const std::string& TipoItem, const std::string& Modalidade, const std::string& CentrosCusto = {}) {
    if (CCusto > 0) f.centrosCusto.push_back(CCusto);
    // The list joins the single cost centre instead of replacing it: CCusto 10 with a list holding
    // 20 and 30 gives 10, 20, 30. Duplicates are not removed.
    for (int c : ListaInteiros(CentrosCusto)) f.centrosCusto.push_back(c);
    if (Fonte > 0) f.fontes.push_back(Fonte);
    if (Categoria > 0) f.categorias.push_back(Categoria);
    if (SecaoOfi > 0) f.secoes.push_back(SecaoOfi);
    if (RevendaDivisao > 0) f.revendasDivisao.push_back(RevendaDivisao);
    for (auto& t : ListaTextos(TipoItem)) f.tiposItem.push_back(t);
    for (auto& m : ListaTextos(Modalidade)) f.modalidades.push_back(m);
}

// Appends to whatever the filter already holds, which lets it run after Divisoes without losing
// the single selections. Cost centres and branch divisions are not handled here.
void Listas(Filtro& f, const std::string& TiposItem, const std::string& Modalidades, const std::string& Fontes,
            const std::string& Categorias, const std::string& Secoes) {
    for (auto& t : ListaTextos(TiposItem)) f.tiposItem.push_back(t);
    for (auto& m : ListaTextos(Modalidades)) f.modalidades.push_back(m);
    for (int v : ListaInteiros(Fontes)) f.fontes.push_back(v);
    for (int v : ListaInteiros(Categorias)) f.categorias.push_back(v);
    for (int v : ListaInteiros(Secoes)) f.secoes.push_back(v);
}

void ListasTexto(Filtro& f, const std::string& CCusto, const std::string& Fonte, const std::string& Categoria,
                 const std::string& SecaoOfi, const std::string& RevendaDivisao, const std::string& TipoItem,
                 const std::string& Modalidade) {
    // These two lists are assigned, not appended, so this helper belongs on a filter that has no
    // cost centres or branch divisions yet.
    f.centrosCusto = ListaInteiros(CCusto);
    f.revendasDivisao = ListaInteiros(RevendaDivisao);
    // Listas takes the item type and modality first, in a different order from this function's own
    // parameters. They are all strings, so the compiler would not notice a swap.
    Listas(f, TipoItem, Modalidade, Fonte, Categoria, SecaoOfi);
}

}  // namespace

// Balance from the year's opening up to DiaFim of AnoMes. The unnamed integer before DiaFim is
// ignored, because a balance has no starting day. The same figure goes to saldo and to the return
// value.
double TddmContabilidadeBD::BuscaSaldoConta(int Empresa, int Revenda, int AnoMes, int, int DiaFim, int CCusto,
                                            int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                            const std::string& TipoItem, const std::string& Modalidade,
                                            const std::string& Conta, const std::string& Nivel,
                                            const std::string& CentrosCusto, double& saldo, bool Geral,
                                            bool Sumarizado, const std::string& AListaHistoricoPadrao,
                                            const std::string& sPfRevendasDesconsiderar) {
    Filtro f = AteMes(Empresa, Revenda, AnoMes, DiaFim);
    Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade, CentrosCusto);
    f.conta = Conta;
    f.nivel = Nivel;
    f.geral = Geral;
    f.sumarizado = Sumarizado;
    // Both exclusion texts are parsed into lists of their own, separate from the lists that select
    // divisions.
    f.historicosFora = ListaInteiros(AListaHistoricoPadrao);
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    // Assigned only once the query has succeeded, so if Db() or Saldo throws, the caller's
    // variable keeps its previous value.
    saldo = Saldo(Db(), f);
    return saldo;
}

// Movement inside one month, without the opening balance. DiaIni counts here, unlike in
// BuscaSaldoConta, and sumarizado stays at the filter's default because there is no parameter for
// it.
double TddmContabilidadeBD::BuscaSaldoContaPeriodo(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim,
                                                   int CCusto, int Fonte, int Categoria, int SecaoOfi,
                                                   int RevendaDivisao, const std::string& TipoItem,
                                                   const std::string& Modalidade, const std::string& Conta,
                                                   const std::string& Nivel, const std::string& CentrosCusto,
                                                   double& saldo, bool pGeral,
                                                   const std::string& sPfRevendasDesconsiderar) {
    Filtro f = NoMes(Empresa, Revenda, AnoMes, DiaIni, DiaFim);
    Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade, CentrosCusto);
    f.conta = Conta;
    f.nivel = Nivel;
    f.geral = pGeral;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    saldo = Saldo(Db(), f);
    return saldo;
}

// Same balance as BuscaSaldoConta, but each division can come both as a single value and as a
// list. The two are merged: Fonte 1 with Fontes holding 2 and 3 selects 1, 2 and 3.
double TddmContabilidadeBD::BuscaSaldoContaDivisoes(
    int Empresa, int Revenda, int AnoMes, int, int DiaFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    const std::string& Nivel, const std::string& CentrosCusto, const std::string& TiposItem,
    const std::string& Modalidades, const std::string& Fontes, const std::string& Categorias,
    const std::string& Secoes, double& saldo, bool Geral, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    Filtro f = AteMes(Empresa, Revenda, AnoMes, DiaFim);
    Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade, CentrosCusto);
    Listas(f, TiposItem, Modalidades, Fontes, Categorias, Secoes);
    f.conta = Conta;
    f.nivel = Nivel;
    f.geral = Geral;
    f.sumarizado = Sumarizado;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    saldo = Saldo(Db(), f);
    return saldo;
}

// The one-month movement with the merged divisions of BuscaSaldoContaDivisoes. Neither geral nor
// sumarizado can be chosen by the caller, so both keep the filter's defaults.
double TddmContabilidadeBD::BuscaSaldoContaPeriodoDivisoes(
    int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    const std::string& Nivel, const std::string& CentrosCusto, const std::string& TiposItem,
    const std::string& Modalidades, const std::string& Fontes, const std::string& Categorias,
    const std::string& Secoes, double& saldo, const std::string& sPfRevendasDesconsiderar) {
    Filtro f = NoMes(Empresa, Revenda, AnoMes, DiaIni, DiaFim);
    Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade, CentrosCusto);
    Listas(f, TiposItem, Modalidades, Fontes, Categorias, Secoes);
    f.conta = Conta;
    f.nivel = Nivel;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    saldo = Saldo(Db(), f);
    return saldo;
}

double TddmContabilidadeBD::BuscaSaldoComDivisoes(int Empresa, int Revenda, int AnoMes, const std::string& CCusto,
                                                  const std::string& Fonte, const std::string& Categoria,
                                                  const std::string& SecaoOfi, const std::string& RevendaDivisao,
                                                  const std::string& TipoItem, const std::string& Modalidade,
                                                  const std::string& Conta, bool Sumarizado,
                                                  const std::string& sPfRevendasDesconsiderar, const std::string&) {
    // Day 0 takes the whole of AnoMes. The level is not set, so nivel keeps the filter's default,
    // and the last, unnamed string is ignored.
    Filtro f = AteMes(Empresa, Revenda, AnoMes, 0);
    ListasTexto(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade);
    f.conta = Conta;
    f.sumarizado = Sumarizado;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    return Saldo(Db(), f);
}

double TddmContabilidadeBD::BuscaSaldoComDivisoesPeriodo(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, const std::string& CCusto, const std::string& Fonte,
    const std::string& Categoria, const std::string& SecaoOfi, const std::string& RevendaDivisao,
    const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
    const std::string& sPfRevendasDesconsiderar, const std::string&) {
    Filtro f = NoMes(Empresa, Revenda, AnoMesIni, 0, 0);
    // NoMes set both ends to AnoMesIni; moving the end gives the period, for example 202401 to
    // 202403. The opening balance stays out, and the order of the two months is not checked.
    f.anoMesFim = AnoMesFim;
    ListasTexto(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade);
    f.conta = Conta;
    f.sumarizado = Sumarizado;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    return Saldo(Db(), f);
}

// The balance at the first day of DataRef's month: the year's opening
// balance plus the months before it.
double TddmContabilidadeBD::BuscaSaldoAnteriorFormula(const std::string& VCCusto, const std::string& VCategoria,
                                                      const std::string& VSecaoOfi,
                                                      const std::string& VRevendaDivisao, const std::string& VFonte,
                                                      const std::string& VTipoItem, const std::string& VModalidade,
                                                      const std::string& Conta, const std::string& Nivel,
                                                      kdt::TDateTime DataRef, double& saldo, bool Sumarizado,
                                                      const std::string& AListaHistoricoPadrao) {
    const int ano = kdt::Ano(DataRef);
    const int mes = kdt::Mes(DataRef);
    // Company and branch come from the bound application, since this method has no parameters for
    // them. The real month is passed only so that AteMes finds January of the same year.
    Filtro f = AteMes(Empresa(), Revenda(), ano * 100 + mes, 0);
    // For a date in May 2024 the range is 202401 to 202404. For January it is 202401 to 202400,
    // which no month satisfies.
    f.anoMesFim = ano * 100 + mes - 1;  // month 0 of the year: the opening balance alone
    ListasTexto(f, VCCusto, VFonte, VCategoria, VSecaoOfi, VRevendaDivisao, VTipoItem, VModalidade);
    f.conta = Conta;
    f.nivel = Nivel;
    f.sumarizado = Sumarizado;
    f.historicosFora = ListaInteiros(AListaHistoricoPadrao);
    saldo = Saldo(Db(), f);
    return saldo;
}

// Balance of one account before AnoMes begins: the opening plus the months from January to the one
// before. For January the end falls below the start, so only the opening is left.
double TddmContabilidadeBD::CalculaSaldoAnteriorContaAnalitica(
    int Empresa, int Revenda, int AnoMes, int CCusto, int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
    const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta, bool testaDivisao,
    bool Geral, const std::string& SQLDivisao, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    Filtro f = AteMes(Empresa, Revenda, AnoMes, 0);
    f.anoMesFim = AnoMes - 1;
    // With testaDivisao false the single division values are ignored even when they are filled in.
    if (testaDivisao) Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade);
    // Runs whatever testaDivisao says, and after Divisoes, on the same filter.
    LeSQLDivisao(SQLDivisao, f);
    f.conta = Conta;
    f.nivel = "A";
    f.geral = Geral;
    f.sumarizado = Sumarizado;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    return Saldo(Db(), f);
}

// Movement counterpart of CalculaSaldoAnteriorContaAnalitica: same division handling and level
// "A", but over AnoMesIni to AnoMesFim and with no opening balance.
double TddmContabilidadeBD::CalculaMovimentoContaAnaliticaPeriodo(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    bool testaDivisao, const std::string& SQLDivisao, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    Filtro f = NoMes(Empresa, Revenda, AnoMesIni, 0, 0);
    f.anoMesFim = AnoMesFim;
    if (testaDivisao) Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade);
    LeSQLDivisao(SQLDivisao, f);
    f.conta = Conta;
    f.nivel = "A";
    f.sumarizado = Sumarizado;
    f.revendasFora = ListaInteiros(sPfRevendasDesconsiderar);
    return Saldo(Db(), f);
}

// Differs from CalculaMovimentoContaAnaliticaPeriodo in forcing geral on, in taking no SQLDivisao
// and in ignoring its last string, so no branch is put in revendasFora.
double TddmContabilidadeBD::CalculaMovimentoContaAnaliticaPeriodoGeral(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    bool testaDivisao, bool Sumarizado, const std::string&) {
    Filtro f = NoMes(Empresa, Revenda, AnoMesIni, 0, 0);
    f.anoMesFim = AnoMesFim;
    if (testaDivisao) Divisoes(f, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade);
    f.conta = Conta;
    f.nivel = "A";
    f.geral = true;
    f.sumarizado = Sumarizado;
    return Saldo(Db(), f);
}

}  // namespace rividavarovuzav01
