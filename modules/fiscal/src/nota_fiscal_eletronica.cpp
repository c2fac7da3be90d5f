// The processed-NF-e binding's entry, the NF-e object read from an XML and
// its access key.
#include "dms/nota_fiscal_eletronica.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>

#include "kdt/strings.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms {

namespace procNFe_v310 {
// Reads NF-e XML in two ways: as a typed binding over an nfeProc root, and as a flat
// TNotaFiscalEletronica filled by XMLToNota. XMLToNota loads the text, finds the NFe inside or at
// the root, copies header, parties and totals, and finally has GeraChave build the access key from
// those fields. The small parsers below it are lenient: a number or date that can't be read
// becomes 0. Only a broken document, or one that is not an NF-e, stops the reading, with the
// reason in erro.
TXMLNfeProc GetnfeProc(const TXMLDocument& documento) {
    return TXMLNfeProc(fiscal::RaizVinculada(documento, "nfeProc", kTargetNamespace));
}
}  // namespace procNFe_v310

namespace {

int Inteiro(const std::string& texto) { return kdt::StrToIntDef(kdt::Trim(texto), 0); }

bool Digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The width is a minimum, so a value with more digits is printed whole.
std::string Zeros(long long valor, int largura) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%0*lld", largura, valor);
    return texto;
}

}  // namespace

double ValorXml(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    double valor = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
    // The whole text has to be a number: "1234.56" gives 1234.56, while "12.5x", "1,5" and an
    // empty text give 0. from_chars ignores the locale, so the point is the decimal mark
    // everywhere.
    if (erro != std::errc() || fim != t.data() + t.size()) return 0;
    return valor;
}

kdt::TDateTime DataHoraXml(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    // Checks the fixed positions of yyyy-mm-dd before any substring is taken.
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return 0;
    const std::string ano = t.substr(0, 4), mes = t.substr(5, 2), dia = t.substr(8, 2);
    if (!Digitos(ano) || !Digitos(mes) || !Digitos(dia)) return 0;
    int h = 0, n = 0, s = 0;
    if (t.size() > 10) {
        // Anything after the seconds is ignored: "2025-03-04T09:00:00-03:00" gives 09:00 local
        // time and the offset is dropped.
        if (t.size() < 19 || t[10] != 'T' || t[13] != ':' || t[16] != ':') return 0;
        const std::string hh = t.substr(11, 2), nn = t.substr(14, 2), ss = t.substr(17, 2);
        if (!Digitos(hh) || !Digitos(nn) || !Digitos(ss)) return 0;
        // stoi can't fail here, since each piece was just found to be two digits.
        h = std::stoi(hh), n = std::stoi(nn), s = std::stoi(ss);
    }
    try {
        return kdt::EncodeDateTime(std::stoi(ano), std::stoi(mes), std::stoi(dia), h, n, s, 0);
    } catch (const std::exception&) {
        // Digits can still form an impossible date, such as month 13; an exception for it also
        // ends as 0.
        return 0;
    }
}

std::string TNotaFiscalEletronica::GeraChave() {
    int ano = 0, mes = 0, dia = 0;
    // Without an issue date, year and month stay 0 and go into the key as 0000.
    if (DataHoraEmissao != 0) kdt::DecodeDate(DataHoraEmissao, ano, mes, dia);
    std::string emitente = CnpjEmitente;
    // An 11-digit CPF gets three leading zeros, which keeps the later fields in place.
    if (emitente.size() < 14) emitente.insert(0, 14 - emitente.size(), '0');
    const std::string modelo = Modelo.empty() ? "55" : kdt::Copy(Zeros(Inteiro(Modelo), 2), 1, 2);
    // The widths 2+2+2+14+2+3+9+1+8 make 43 digits, and the check digit is the 44th. State 35,
    // March 2025, series 1 and number 123 put 35, 25, 03, the CNPJ, 55, 001 and 000000123 in that
    // order.
    std::string chave = Zeros(CodigoUF, 2) + Zeros(ano % 100, 2) + Zeros(mes, 2) + kdt::Copy(emitente, 1, 14) +
                        modelo + Zeros(Serie, 3) + Zeros(Numero, 9) + Zeros(TipoEmissao, 1) + Zeros(CodigoNumerico, 8);
    chaveDeAcesso_ = chave + std::to_string(rzfuncoesgerais01::Modulo11(chave));
    return chaveDeAcesso_;
}

bool XMLToNota(const std::string& xml, TNotaFiscalEletronica& nota, std::string& erro) {
    erro.clear();
    // Reset before loading, so a failed read never leaves data from an earlier invoice.
    nota = TNotaFiscalEletronica();
    fiscal::TXMLDocument documento;
    try {
        documento.LoadFromXML(xml);
    } catch (const std::exception& e) {
        erro = e.what();
        return false;
    }
    // An nfeProc holds the NFe; the NFe alone is read as it stands.
    pugi::xml_node raiz = documento.Raiz();
    pugi::xml_node nfe;
    if (fiscal::NomeLocal(raiz) == "nfeProc")
        nfe = raiz.child("NFe");
    else if (fiscal::NomeLocal(raiz) == "NFe")
        nfe = raiz;
    // The local name alone is not enough: the element must also be in the NF-e namespace and hold
    // infNFe.
    if (!nfe || fiscal::NamespaceDe(nfe) != fiscal::kNsNfe || !nfe.child("infNFe")) {
        erro = kErroXmlNaoNota;
        return false;
    }
    const procNFe_v310::TXMLInfNFe inf(procNFe_v310::TXMLTNFe(nfe), "infNFe");
    const auto ide = inf.Get_ide();
    const auto emit = inf.Get_emit();
    const auto dest = inf.Get_dest();
    const auto tot = inf.Get_total().Get_ICMSTot();
    // Only header and issuer are required; a missing recipient or total is not refused.
    if (!ide.Existe() || !emit.Existe()) {
        erro = kErroXmlNaoNota;
        return false;
    }
    nota.CnpjEmitente = emit.Get_CNPJ().empty() ? emit.Get_CPF() : emit.Get_CNPJ();
    nota.IEEmitente = emit.Get_IE();
    nota.RazaoSocialEmitente = emit.Get_xNome();
    nota.CodigoUF = Inteiro(ide.Get_cUF());
    nota.CodigoNumerico = Inteiro(ide.Get_cNF());
    nota.Modelo = ide.Get_mod();
    nota.Numero = Inteiro(ide.Get_nNF());
    nota.Serie = Inteiro(ide.Get_serie());
    // A missing emission type counts as 1, and this digit goes into the key.
    nota.TipoEmissao = ide.Get_tpEmis().empty() ? 1 : Inteiro(ide.Get_tpEmis());
    const std::string tpNF = ide.Get_tpNF();
    // -1 marks a missing or unknown type, so it can't be mistaken for 0.
    nota.TipoNota = tpNF == "0" ? 0 : tpNF == "1" ? 1 : -1;
    // Falls back to the date-only dEmi when dhEmi is absent, which gives midnight.
    nota.DataHoraEmissao = DataHoraXml(ide.Get_dhEmi().empty() ? ide.Get_dEmi() : ide.Get_dhEmi());
    // Keeps the original text, including the offset that DataHoraXml drops.
    nota.DataHoraEmissaoTexto = kdt::Trim(ide.Get_dhEmi());
    nota.CpfCnpjDestinatario = !dest.Get_CNPJ().empty() ? dest.Get_CNPJ() : dest.Get_CPF();
    nota.IEDestinatario = dest.Get_IE();
    nota.UFDestinatario = dest.Get_enderDest().Get_UF();
    nota.ValorTotal = ValorXml(tot.Get_vNF());
    nota.ValorICMS = ValorXml(tot.Get_vICMS());
    nota.ValorICMSST = ValorXml(tot.Get_vST());
    nota.BaseICMS = ValorXml(tot.Get_vBC());
    nota.BaseICMSST = ValorXml(tot.Get_vBCST());
    // Comes last because it uses the fields set above; the key is computed, not taken from the Id
    // of infNFe.
    nota.GeraChave();
    return true;
}

}  // namespace dms
