// The parts subsystem's masked-edit code formatter: a part's code laid into
// its group's edit mask, as the edit control of the parts screens shows it.
#pragma once

#include <string>

namespace dms::listapreco {

// The code formatter: an edit mask "mask;0;_" (literals not saved, "_" the
// blank character) applied to a part's code.
class TEditado {
public:
    // The mask as an edit control takes it: "edit mask;save literals;blank".
    void SetaMascara(const std::string& Msk);
    void SetaTexto(const std::string& texto) { texto_ = texto; }
    // The code as the mask shows it: literals in place, each placeholder
    // filled by the next character of the code, the rest blank characters.
    // Without a mask, the code itself.
    std::string EditText() const;
    // The edited code (the edit text up to its first blank character) + "!" +
    // the inverted code (Ascii_Ebcdic of the edited code).
    std::string FormataCodigo(const std::string& mascaraClassificacao) const;

private:
    std::string mascara_;
    char branco_ = '_';
    std::string texto_;
};

}  // namespace dms::listapreco
