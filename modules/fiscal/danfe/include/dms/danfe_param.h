// The DANFE parameter object that TDanfe fills for a renderer, and the
// writing of a base64 PDF into a file (the NF-e helpers of the functions
// package).
#pragma once

#include <string>

#include "kdt/dates.h"

namespace dms::nfeutil {

// Members in the order TDanfe fills them. A renderer reads the XML and the
// logo from their streams (here: their bytes).
struct TDanfeParam {
    bool Flag = false;                          // always false
    bool ImpMarcaAguaReimpNF = false;           // reprint watermark
    bool ImprimeSeparadorMilhar = false;        // thousands separators
    std::string Logotipo;                       // logo bytes (a PNG is drawn)
    bool ValorLiquido = false;                  // net item values
    int CasasDecimais = 0;                      // decimal places of amounts (0: two)
    std::string Xml;                            // the NF-e (NFe or nfeProc)
    kdt::TDateTime DataHora = 0;                // printed with the user (0: none)
    std::string Usuario;                        // at most 255 characters
    std::string RegimeEspecialST;               // at most 255 characters
    bool Utiliza4DecimaisPecas = false;         // four decimals in quantities and unit values
    bool ImpMarcaAguaCancelada = false;         // cancelled watermark
    bool IncluiICMSSTDestacNaDescrProd = false; // ICMS-ST of an item in its description
    std::string LocalArquivoLogo;               // logo file when no logo bytes came
    std::string TextoEmMarcaDagua;              // free watermark text
};

// Writes the bytes that the base64 text encodes into file (created or
// replaced). Raises std::runtime_error when the text is not base64 or the
// file cannot be written.
void Base64ToPdf(const std::string& base64, const std::string& arquivo);

}  // namespace dms::nfeutil
