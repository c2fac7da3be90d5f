// The NF-e database library: the NF-e XML of a stored invoice, written to the
// invoice's NF-e columns. The server module hands it the session's
// connection, the technology text and the parameter object; it answers
// whether the document was made, with a status and a description.
#pragma once

#include <memory>
#include <string>

namespace dms {

namespace db {
class Connection;
}

// The parameter object of the NF-e XML generation, in the order of its
// fields. Texts are short strings: at most 255 characters.
struct TNfeParam {
    double DataHora = 0;  // invoice date and time
    int Revenda = 0;
    std::string EntraSaida;
    std::string TipoDocumento;  // "NFe"
    int NroNota = 0;
    std::string Serie;
    int Empresa = 0;
    std::string TipoPeca;
    std::string TipoMarca;
    std::string TipoTransacao;
    int Formulario = 0;
    bool ValorLiquido = false;
    int Contato = 0;
    std::string Marca;
    bool ImpTitulosVlrProporcional = false;
    std::string CodigoMD5;
    std::string Origem;
    std::string SerieNotaCupom;
    int CodCFONFCupom = 0;
    int NumeroNotaCupom = 0;
    std::string OSSelecIVECO;
    bool NotaCupom = false;
    bool GeraNFSeAposCupom = false;
    bool ImprimeVlrLiquidoFCX = false;
    bool UsaVeskTef = false;
    std::string CnpjEmpresaDesenvolvedora;
    std::string ResponsavelEmpresaDesenvolvedora;
    std::string EmailEmpresaDesenvolvedora;
    std::string TelefoneEmpresaDesenvolvedora;
};

// The longest short string.
inline constexpr std::size_t kTextoCurto = 255;

class VeskDmsNfeDb {
public:
    virtual ~VeskDmsNfeDb() = default;
    // Makes the NF-e XML of the invoice the parameters name. status and
    // descricao come in as the caller's texts and may be rewritten; an
    // unexpected failure raises.
    virtual bool GeraNFeletronica(db::Connection& conexao, const std::string& tecnologia, const TNfeParam& param,
                                  std::string& status, std::string& descricao) = 0;
};

// The library, made on the first call.
VeskDmsNfeDb& BibliotecaNfeDb();
// Puts another implementation in its place (tests); answers the previous one.
std::shared_ptr<VeskDmsNfeDb> TrocaBibliotecaNfeDb(std::shared_ptr<VeskDmsNfeDb> outra);

// The technology text the server hands the library.
const std::string& VarTecnologia();

}  // namespace dms
