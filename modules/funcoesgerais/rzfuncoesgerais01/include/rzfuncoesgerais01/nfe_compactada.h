// The fiscal routines of the general-functions library: the compact form in
// which the NF-e client library hands out documents, and the check digit of
// the NF-e access key.
#pragma once

#include <string>
#include <string_view>

namespace rzfuncoesgerais01 {

// The document of a compact text: base64 of the GZip (or zlib) compressed
// bytes. Raises std::runtime_error when the text is not base64 or does not
// expand.
std::string DecompressNfe(std::string_view compactado);
// The reverse: base64 of the GZip-compressed bytes of the document.
std::string CompressNfe(std::string_view documento);

// The modulo-11 check digit of the NF-e standard over a text of digits:
// weights 2 to 9 from the right, repeating; 11 minus the remainder, and 0
// when that gives 10 or 11. Characters other than digits are skipped.
int Modulo11(std::string_view digitos);

}  // namespace rzfuncoesgerais01
