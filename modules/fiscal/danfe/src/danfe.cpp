/*
 * Prints a DANFE or saves it as a PDF, using the object's own fields as input. Both routes first
 * check for a finished PDF held as base64 in FPdfDanfe, which is decoded to a file as it is.
 * Without one, the fields are gathered into a parameter object and handed to the library that
 * NomeModulo names. Errors on the library route are logged and end the call quietly, while errors
 * from decoding reach the caller.
 */
#include "dms/danfe.h"

#include <exception>
#include <filesystem>

#include "dms/bibliotecas_danfe.h"
#include "dms/danfe_param.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// Short strings of the parameter object hold at most 255 characters.
std::string Curta(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

}  // namespace

TDanfe::TDanfe() : NomeModulo(kVeskDmsNfeDanfe) {}

TDanfe::~TDanfe() = default;

// With paraPdf set, the special regime text, the four-decimal switch, the logo path and the free
// watermark text keep the defaults of TDanfeParam, so a saved PDF can differ from a printed one.
nfeutil::TDanfeParam TDanfe::Parametros(bool paraPdf) const {
    nfeutil::TDanfeParam p;
    p.Flag = false;
    p.ImpMarcaAguaReimpNF = FImpMarcaAguaReimpNF;
    p.ImprimeSeparadorMilhar = ImprimeSeparadorMilhar;
    p.Logotipo = FLogotipo;
    p.ValorLiquido = FValorLiquido;
    p.CasasDecimais = CasasDecimais;
    p.Xml = FNFe;
    p.DataHora = tPbDataHora;
    p.Usuario = Curta(sPbUsuario);
    if (!paraPdf) {
        p.RegimeEspecialST = Curta(RegimeEspecialST);
        p.Utiliza4DecimaisPecas = FUtiliza4DecimaisPecas;
    }
    p.ImpMarcaAguaCancelada = FImpMarcaAguaCancelada;
    p.IncluiICMSSTDestacNaDescrProd = FIncluiICMSSTDestacNaDescrProd;
    if (!paraPdf) {
        p.LocalArquivoLogo = LocalArquivoLogo;
        p.TextoEmMarcaDagua = TextoEmMarcaDagua;
    }
    return p;
}

void TDanfe::Imprime() {
    // NomeModulo can be changed after construction, so an empty name falls back to the built-in
    // module here.
    if (NomeModulo.empty()) NomeModulo = kVeskDmsNfeDanfe;
    if (!FPdfDanfe.empty()) {
        const fs::path pasta = fs::path(PastaDadosServidor()) / "NFCeDanfe";
        fs::create_directories(pasta);
        const std::string arquivo = (pasta / (FChaveNfe + "-nfe.pdf")).string();
        nfeutil::Base64ToPdf(FPdfDanfe, arquivo);
        if (FImprimirDireto) {
            ImprimeArquivoPdf(arquivo);
        } else {
            // No desktop here to open it on: the file stays where it is.
            LogDanfe("DANFE gravado em " + arquivo);
        }
        return;
    }
    const nfeutil::TDanfeParam param = Parametros(false);
    try {
        const auto biblioteca = CarregaBibliotecaDanfe(NomeModulo);
        if (!biblioteca) {
            LogDanfe("Biblioteca do DANFE " + NomeModulo + " não encontrada: o DANFE não foi impresso.");
            return;
        }
        biblioteca->ImprimeDanfe(param);
    } catch (const std::exception& e) {
        LogDanfe("DANFE não impresso: " + std::string(e.what()));
    }
}

void TDanfe::SalvaPDF(const std::string& Pasta, std::string& Arquivo) {
    Arquivo.clear();
    if (NomeModulo.empty()) NomeModulo = kVeskDmsNfeDanfe;
    if (!FPdfDanfe.empty()) {
        Arquivo = (fs::path(Pasta) / (FChaveNfe + "-nfe.pdf")).string();
        nfeutil::Base64ToPdf(FPdfDanfe, Arquivo);
        return;
    }
    const nfeutil::TDanfeParam param = Parametros(true);
    try {
        const auto biblioteca = CarregaBibliotecaDanfe(NomeModulo);
        if (!biblioteca) {
            LogDanfe("Biblioteca do DANFE " + NomeModulo + " não encontrada: o PDF não foi gravado.");
            return;
        }
        std::string nome;
        // The name goes through a local, so Arquivo stays empty if GravaDanfe throws halfway.
        biblioteca->GravaDanfe(param, Pasta, nome);
        Arquivo = nome;
    } catch (const std::exception& e) {
        LogDanfe("PDF do DANFE não gravado: " + std::string(e.what()));
    }
}

}  // namespace dms
