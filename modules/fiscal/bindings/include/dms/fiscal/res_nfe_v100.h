// The NF-e summary resNFe 1.00 (NF-e namespace).
#pragma once

#include "dms/fiscal/xml_binding.h"

namespace dms::fiscal::resNFe_v100 {

inline constexpr const char* kTargetNamespace = kNsNfe;

#define DMS_XML_TABELA_RES_NFE                                                                                   \
    DMS_XML_NO(TXMLResNFe, IXMLResNFe)                                                                           \
    DMS_XML_ATR(versao)                                                                                          \
    DMS_XML_EL(chNFe) DMS_XML_EL(CNPJ) DMS_XML_EL(CPF) DMS_XML_EL(xNome) DMS_XML_EL(IE) DMS_XML_EL(dhEmi)        \
        DMS_XML_EL(tpNF) DMS_XML_EL(vNF) DMS_XML_EL(digVal) DMS_XML_EL(dhRecbto) DMS_XML_EL(nProt)               \
            DMS_XML_EL(cSitNFe) DMS_XML_FIM

#define DMS_XML_PASSO 1
#include "dms/fiscal/binding_macros.h"
DMS_XML_TABELA_RES_NFE
#undef DMS_XML_PASSO
#define DMS_XML_PASSO 2
#include "dms/fiscal/binding_macros.h"
DMS_XML_TABELA_RES_NFE
#undef DMS_XML_PASSO
#undef DMS_XML_TABELA_RES_NFE

// The loaded document's root "resNFe" in the NF-e namespace (Existe() false
// when the root is another).
TXMLResNFe GetresNFe(const TXMLDocument& documento);

}  // namespace dms::fiscal::resNFe_v100
