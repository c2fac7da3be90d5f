// TDanfe: prints the DANFE of an NF-e or saves it as a PDF through the
// renderer the branch names, or writes a ready base64 PDF (docs/danfe.md).
#pragma once

#include <string>

#include "kdt/dates.h"

namespace dms {

namespace nfeutil {
struct TDanfeParam;
}

// The NF-e integration type of the utility package.
enum class TTipoIntegracaoNFe { tiNenhuma, tiVeskDms, tiQex };

class TDanfe {
public:
    TDanfe();
    ~TDanfe();

    // Prints the DANFE; with PdfDanfe set, writes it into "NFCeDanfe" of the
    // data folder and prints it (ImprimirDireto) or leaves it there.
    void Imprime();
    // Writes the DANFE as a PDF file into pasta; Arquivo gets its full name
    // ("" when no file was written).
    void SalvaPDF(const std::string& Pasta, std::string& Arquivo);

    const std::string& NFe() const { return FNFe; }
    void SetNFe(const std::string& v) { FNFe = v; }
    int CasasDecimais = 0;
    bool ImprimeSeparadorMilhar = false;
    bool ValorLiquido() const { return FValorLiquido; }
    void SetValorLiquido(bool v) { FValorLiquido = v; }
    const std::string& MarcaDagua() const { return FMarcaDagua; }
    void SetMarcaDagua(const std::string& v) { FMarcaDagua = v; }
    TTipoIntegracaoNFe TipoIntegracaoNFe() const { return FTipoIntegracaoNFe; }
    void SetTipoIntegracaoNFe(TTipoIntegracaoNFe v) { FTipoIntegracaoNFe = v; }
    const std::string& Logotipo() const { return FLogotipo; }
    void SetLogotipo(const std::string& v) { FLogotipo = v; }
    bool ImpMarcaAguaReimpNF() const { return FImpMarcaAguaReimpNF; }
    void SetImpMarcaAguaReimpNF(bool v) { FImpMarcaAguaReimpNF = v; }
    const std::string& PdfDanfe() const { return FPdfDanfe; }
    void SetPdfDanfe(const std::string& v) { FPdfDanfe = v; }
    const std::string& ChaveNfe() const { return FChaveNfe; }
    void SetChaveNfe(const std::string& v) { FChaveNfe = v; }
    std::string NomeModulo;
    std::string RegimeEspecialST;
    bool Utiliza4DecimaisPecas() const { return FUtiliza4DecimaisPecas; }
    void SetUtiliza4DecimaisPecas(bool v) { FUtiliza4DecimaisPecas = v; }
    bool ImpMarcaAguaCancelada() const { return FImpMarcaAguaCancelada; }
    void SetImpMarcaAguaCancelada(bool v) { FImpMarcaAguaCancelada = v; }
    bool IncluiICMSSTDestacNaDescrProd() const { return FIncluiICMSSTDestacNaDescrProd; }
    void SetIncluiICMSSTDestacNaDescrProd(bool v) { FIncluiICMSSTDestacNaDescrProd = v; }
    std::string LocalArquivoLogo;
    std::string TextoEmMarcaDagua;
    bool ImprimirDireto() const { return FImprimirDireto; }
    void SetImprimirDireto(bool v) { FImprimirDireto = v; }

    std::string sPbUsuario;         // user printed on the DANFE
    kdt::TDateTime tPbDataHora = 0; // date and time printed on the DANFE

private:
    // The parameter object; the members the PDF does not take keep their
    // initial values when paraPdf is set.
    nfeutil::TDanfeParam Parametros(bool paraPdf) const;

    std::string FNFe;
    bool FValorLiquido = false;
    std::string FMarcaDagua;
    TTipoIntegracaoNFe FTipoIntegracaoNFe = TTipoIntegracaoNFe::tiNenhuma;
    std::string FLogotipo;
    bool FImpMarcaAguaReimpNF = false;
    std::string FPdfDanfe;
    std::string FChaveNfe;
    bool FUtiliza4DecimaisPecas = false;
    bool FImpMarcaAguaCancelada = false;
    bool FIncluiICMSSTDestacNaDescrProd = false;
    bool FImprimirDireto = false;
};

}  // namespace dms
