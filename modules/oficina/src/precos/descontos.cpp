// Whether a part, a service or a kit may be discounted or surcharged, the
// labour discount check of a user, whether a service's value, time or unit
// price may be changed, and the sale discount limit of a part.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/rounding.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// Change rules of parts, services and kits.
constexpr const char* kDescontoEAcrescimo = "S";
constexpr const char* kSoDesconto = "D";
constexpr const char* kSoAcrescimo = "A";
// Serves both as the change rule of a part, service or kit and as the "no" of the category flags
// read by PermiteAltValorTempo.
constexpr const char* kSemAlteracao = "N";

// Permission functions of labour discounts.
constexpr int kFuncaoRequisicaoSemAlteracao = 125;
constexpr int kFuncaoDescontoAcimaDoLimite = 561;
// The TIPO_REQUISICAO value for which rule "N" is not final: the user's permission decides
// instead.
constexpr int kRequisicaoComPermissao = 2;

// Codes of DescontoServico.
enum CodigoDesconto {
    // Also the starting code in DescontoServico, so a service without a row goes straight on to
    // the percentage check.
    kPermitido = 0,
    kNaoAlteravel = 1,
    kSoPermiteDesconto = 2,
    kSoPermiteAcrescimo = 3,
    kRequisicaoSemPermissao = 4,
    kAcimaDoLimite = 5,
};

// An empty rule, which the callers use for a missing row, gives false.
bool PermiteDesconto(const std::string& regra) { return regra == kSoDesconto || regra == kDescontoEAcrescimo; }

}  // namespace

// Works in two stages: the service's own rule first, then the user's labour discount limit if the
// rule raised no objection. The result is one CodigoDesconto value, so a rule violation hides a
// limit violation. The service is looked up in the session's company.
int TdmOficinaServer::DescontoServico(int Servico, int Usuario, double PrecoAtual, double NovoPreco) {
    TdmGeralServer& geral = oficina::Geral(*this);
    int codigo = kPermitido;
    std::optional<db::Row> s =
        Db().Query(
                "select ACRESCIMO_DESCONTO, TIPO_REQUISICAO from OFI_SERVICO where EMPRESA = :Empresa and "
                "SERVICO = :Servico",
                {{"Empresa", Aplicacao->Empresa()}, {"Servico", Servico}})
            .FirstRow();
    if (s) {
        const std::string regra = (*s)["ACRESCIMO_DESCONTO"].AsString();
        // Must come before the plain "N" test below, which would otherwise catch these services
        // and refuse them without asking for the permission.
        if ((*s)["TIPO_REQUISICAO"].AsInteger() == kRequisicaoComPermissao && regra == kSemAlteracao)
            codigo =
                geral.PermissaoFuncao(Usuario, kFuncaoRequisicaoSemAlteracao) ? kPermitido : kRequisicaoSemPermissao;
        else if (regra == kSemAlteracao)
            codigo = kNaoAlteravel;
        else if (regra == kSoDesconto && NovoPreco > PrecoAtual)
            codigo = kSoPermiteDesconto;
        else if (regra == kSoAcrescimo && NovoPreco < PrecoAtual)
            codigo = kSoPermiteAcrescimo;
    }
    // The price test also guards the division: with a current price of 0 there is no percentage to
    // compare and the change passes this stage.
    if (codigo == kPermitido && PrecoAtual > 0) {
        // A price increase is a negative discount and passes.
        const double desconto = kdt::RoundToKDT(100 - NovoPreco * 100 / PrecoAtual, -2);
        // A discount equal to the limit passes. From 200 to 150 the discount is 100 - 75 = 25, so
        // a limit of 25 accepts it and a limit of 20 gives kAcimaDoLimite, unless the user holds
        // the permission.
        if (!geral.PermissaoFuncao(Usuario, kFuncaoDescontoAcimaDoLimite) && Aplicacao->Pct_Usuario_MO() < desconto)
            codigo = kAcimaDoLimite;
    }
    return codigo;
}

// Turns the kit's rule into a number: 1 for both directions, 2 for discount, 3 for surcharge. A
// missing kit, rule "N" and an unknown rule share 0, which the part and service checks below treat
// as a refusal.
int TdmOficinaServer::BuscaDescontoKit(int Empresa, int Kit) {
    const std::string regra =
        Db().Query("select ACRESCIMO_DESCONTO from PEC_KIT where EMPRESA = :Empresa and KIT = :Kit",
                   {{"Empresa", Empresa}, {"Kit", Kit}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (regra == kDescontoEAcrescimo) return 1;
    if (regra == kSoDesconto) return 2;
    if (regra == kSoAcrescimo) return 3;
    return 0;
}

// The part's own rule must allow a discount, and a kit can veto it. Kit 0 or below means the line
// belongs to no kit; kit codes 1 to 3 leave the decision to the part's rule.
bool TdmOficinaServer::PermiteDescontoPeca(int Empresa, int Item_Estoque, int Kit) {
    const std::string regra = Db().Query(
                                      "select ACRESCIMO_DESCONTO from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa "
                                      "and ITEM_ESTOQUE = :Item",
                                      {{"Empresa", Empresa}, {"Item", Item_Estoque}})
                                  .OptionalScalar<std::string>()
                                  .value_or("");
    if (Kit > 0 && BuscaDescontoKit(Empresa, Kit) == 0) return false;
    return PermiteDesconto(regra);
}

// Same scheme as PermiteDescontoPeca, with the rule taken from the service. Unlike DescontoServico
// it looks at neither prices nor user permissions.
bool TdmOficinaServer::PermiteDescontoServico(int Empresa, int Servico, int Kit) {
    const std::string regra =
        Db().Query("select ACRESCIMO_DESCONTO from OFI_SERVICO where EMPRESA = :Empresa and SERVICO = :Servico",
                   {{"Empresa", Empresa}, {"Servico", Servico}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (Kit > 0 && BuscaDescontoKit(Empresa, Kit) == 0) return false;
    return PermiteDesconto(regra);
}

bool TdmOficinaServer::PermiteAltValorTempo(int Empresa, int Servico, const std::string& Tipo) {
    // Tipo picks between two fixed column names and never enters the SQL itself. Whatever is not
    // "V" asks about the time.
    const std::string coluna = Tipo == "V" ? "C.PERMITE_ALTERAR_VALOR" : "C.PERMITE_ALTERAR_TEMPO";
    const std::string permite =
        Db().Query("select " + coluna +
                       " from OFI_SERVICO S join OFI_CATEGORIA_SERVICO C on C.EMPRESA = S.EMPRESA and "
                       "C.CATEGORIA_SERVICO = S.CATEGORIA_SERVICO where S.EMPRESA = :Empresa and S.SERVICO = :Servico",
                   {{"Empresa", Empresa}, {"Servico", Servico}})
            .OptionalScalar<std::string>()
            .value_or("");
    // Permissive by default: just an explicit "N" forbids the change, so a missing service, a
    // missing category or an empty flag allows it.
    return permite != kSemAlteracao;
}

// Hands back the stored flag unjudged; a service that is not found gives an empty text, which the
// caller has to interpret.
std::string TdmOficinaServer::PermiteAltValorUnitario(int Empresa, int Servico) {
    return Db()
        .Query("select PERMITE_ALT_PRECO_OS from OFI_SERVICO where EMPRESA = :Empresa and SERVICO = :Servico",
               {{"Empresa", Empresa}, {"Servico", Servico}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// Returns a percentage, where 100 means no group limit and 0 means no discount. The lot check uses
// the session's company and branch, while the group limit is read for the Empresa passed in.
double TdmOficinaServer::BuscaDescontoGrupoPeca(int Empresa, int Item_Estoque) {
    const int empresaSessao = Aplicacao->Empresa();
    const std::string porLote = Db().Query(
                                        "select CONSISTE_DESC_LOTE from PEC_PARAMETRO where EMPRESA = :Empresa and "
                                        "REVENDA = :Revenda",
                                        {{"Empresa", empresaSessao}, {"Revenda", Aplicacao->Revenda()}})
                                    .OptionalScalar<std::string>()
                                    .value_or("");
    // A part of an economic lot is not limited by its group when discounts
    // are checked by lot.
    if (porLote == "S" &&
        Db().Query("select L.COD_LOTE from PEC_ITEM_ESTOQUE I join PEC_LOTE_ECONOMICO L on L.EMPRESA = I.EMPRESA and "
                   "L.COD_LOTE = I.LOTE_ECONOMICO where I.EMPRESA = :Empresa and I.ITEM_ESTOQUE = :Item",
                   {{"Empresa", empresaSessao}, {"Item", Item_Estoque}})
            .FirstRow())
        return 100;
    // The inner join drops a part without a discount group, so such a part ends with a limit of 0.
    return Db()
        .Query(
            "select G.PCT_DESCONTO_VENDA from PEC_ITEM_ESTOQUE I join PEC_GRUPO_DESCONTO G on "
            "G.EMPRESA = I.EMPRESA and G.GRUPO_DESCONTO = I.GRUPO_DESCONTO where I.EMPRESA = :Empresa and "
            "I.ITEM_ESTOQUE = :Item",
            {{"Empresa", Empresa}, {"Item", Item_Estoque}})
        .OptionalScalar<double>()
        .value_or(0);
}

}  // namespace dms
