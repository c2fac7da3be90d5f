// GeraNFeletronica of the NF-e server module: the parameter object filled
// from the call and the session values, handed to the NF-e database library.
#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/vesk_dms_nfe_db.h"
#include "kdt/dates.h"

namespace dms {

namespace {

// Cuts a text to at most kTextoCurto bytes; a shorter one passes whole. It is applied to the
// strings sent to the library and to the two it hands back.
std::string Curto(const std::string& texto) { return texto.substr(0, std::min(texto.size(), kTextoCurto)); }

}  // namespace

// Works on copies of the status and description and writes them back only after the library has
// returned, so a call that raises halfway leaves none of its partial text with the caller. The
// unnamed parameters are accepted and have no effect here.
bool TdmNotaFiscalEletronicaServer::GeraNFeletronica(
    int PEmpresa, int PRevenda, int, int PNroNota, int PContato, const std::string& PTipoTransacao,
    const std::string& PSerie, const std::string& PEntraSaida, const std::string& POrigem, const std::string&,
    const std::string& PMarca, const std::string& PTipoMarca, const std::string&, const std::string& PDataHora, int,
    std::string& PStatusNFE, std::string& PDescrStatusNFE, std::string&, int PFormulario, bool PValorLiquido,
    bool PImpTitulosVlrProporcional, const std::string& PTipoPeca, const std::string& PCodigoMD5, bool PUsaVeskTef,
    const std::string&, const std::string& PCnpjEmpresaDesenvolvedora,
    const std::string& PResponsavelEmpresaDesenvolvedora, const std::string& PEmailEmpresaDesenvolvedora,
    const std::string& PTelefoneEmpresaDesenvolvedora) {
    // Without a connection the call ends with false, and the caller's status and description stay
    // as they came in.
    if (!FSQLConnection) return false;
    std::string status = Curto(PStatusNFE);
    std::string descricao = Curto(PDescrStatusNFE);
    // A date that does not convert fails the call before the library runs.
    const double dataHora = kdt::StrToDateTime(PDataHora);
    // Designated initialisers must follow the order in which TNfeParam declares its fields, so a
    // new field goes in at its declared place. The values with Pb in their names are not arguments
    // of this call: they have to be set on the object beforehand.
    const TNfeParam param{
        .DataHora = dataHora,
        .Revenda = PRevenda,
        .EntraSaida = Curto(PEntraSaida),
        .TipoDocumento = "NFe",
        .NroNota = PNroNota,
        .Serie = Curto(PSerie),
        .Empresa = PEmpresa,
        .TipoPeca = Curto(PTipoPeca),
        .TipoMarca = Curto(PTipoMarca),
        .TipoTransacao = Curto(PTipoTransacao),
        .Formulario = PFormulario,
        .ValorLiquido = PValorLiquido,
        .Contato = PContato,
        .Marca = Curto(PMarca),
        .ImpTitulosVlrProporcional = PImpTitulosVlrProporcional,
        .CodigoMD5 = Curto(PCodigoMD5),
        .Origem = Curto(POrigem),
        .SerieNotaCupom = Curto(sPbSerieNotaCupom),
        .CodCFONFCupom = iPbCodCFONFCupom,
        .NumeroNotaCupom = iPbNumeroNotaCupom,
        .OSSelecIVECO = Curto(sPbOSSelecIVECO),
        .NotaCupom = bPbNotaCupom,
        .GeraNFSeAposCupom = bPbGeraNFSeAposCupom,
        .ImprimeVlrLiquidoFCX = bPbImprimeVlrLiquidoFCX,
        .UsaVeskTef = PUsaVeskTef,
        .CnpjEmpresaDesenvolvedora = Curto(PCnpjEmpresaDesenvolvedora),
        .ResponsavelEmpresaDesenvolvedora = Curto(PResponsavelEmpresaDesenvolvedora),
        .EmailEmpresaDesenvolvedora = Curto(PEmailEmpresaDesenvolvedora),
        .TelefoneEmpresaDesenvolvedora = Curto(PTelefoneEmpresaDesenvolvedora),
    };
    // The date conversion above stands outside this block, so an exception from it reaches the
    // caller instead of becoming status 99.
    try {
        const bool gerou =
            BibliotecaNfeDb().GeraNFeletronica(*FSQLConnection, Curto(VarTecnologia()), param, status, descricao);
        PStatusNFE = Curto(status);
        PDescrStatusNFE = Curto(descricao);
        return gerou;
    } catch (const std::exception& e) {
        // A failure of the library is reported through the two output texts, not as an exception.
        // The description is not cut here, so the whole reason is kept.
        PStatusNFE = "99";
        PDescrStatusNFE = std::string("Não foi possível gerar o XML da NFe. Motivo: [") + e.what() + "]";
        return false;
    }
}

}  // namespace dms
