// XML signing in the NF-e form: an enveloped XML-DSig signature (canonical
// XML 1.0, RSA-SHA1 with a SHA-1 digest, the certificate in KeyInfo) of one
// element, with the key and certificate of a PKCS#12 file.
#pragma once

#include <string>

namespace dms {

// Signs the first element named tag of xml (it must carry an Id attribute);
// the Signature goes right after it (inside it when it is the root). Gives
// back the whole document when xml began with a declaration, the root
// element otherwise. Raises std::runtime_error on a bad document, a missing
// element or Id, or a certificate that cannot be read.
std::string AssinaXml(const std::string& xml, const std::string& tag, const std::string& arquivoPkcs12,
                      const std::string& senha);

}  // namespace dms
