// The base of the fiscal XML bindings: handles found again from their parent
// on each use, reads that answer "" for what is absent, writes that make it.
#include "dms/fiscal/xml_binding.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace dms::fiscal {

// Loading again destroys the nodes of the earlier content, so bindings made on it must be taken
// anew from the root.
void TXMLDocument::LoadFromXML(const std::string& xml) {
    dom_.reset();
    // The text is read as UTF-8 whatever its declaration says. load_buffer works on its own copy,
    // so xml need not outlive the call.
    const pugi::xml_parse_result r = dom_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) throw std::runtime_error(std::string("XML inválido: ") + r.description() + " (posição " +
                                     std::to_string(r.offset) + ")");
}

std::string NomeLocal(pugi::xml_node elemento) {
    // pugixml answers an empty name for a null node, so strchr never gets a null pointer.
    const char* nome = elemento.name();
    const char* doisPontos = std::strchr(nome, ':');
    return doisPontos ? doisPontos + 1 : nome;
}

std::string NamespaceDe(pugi::xml_node elemento) {
    const std::string nome = elemento.name();
    const auto doisPontos = nome.find(':');
    // "a:b" looks for "xmlns:a", and a plain "b" for "xmlns".
    const std::string declaracao = doisPontos == std::string::npos ? "xmlns" : "xmlns:" + nome.substr(0, doisPontos);
    // Climbs from the element itself, so the nearest declaration wins, and stops at the document
    // node.
    for (pugi::xml_node n = elemento; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(declaracao.c_str())) return a.value();
    return "";
}

std::string XmlDoNo(pugi::xml_node elemento) {
    if (!elemento) return "";
    std::ostringstream saida;
    elemento.print(saida, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return saida.str();
}

// The helpers return std::string, so these comparisons are by content, not by pointer. Writing
// through a binding made on the null result throws in Garante.
pugi::xml_node RaizVinculada(const TXMLDocument& documento, const char* raiz, const char* ns) {
    const pugi::xml_node r = documento.Raiz();
    if (!r || NomeLocal(r) != raiz || NamespaceDe(r) != ns) return {};
    return r;
}

// One step of the way down from a root. The parent is held by value, but its own path is shared,
// so copying a deep node stays cheap.
struct TXMLNode::Caminho {
    TXMLNode pai;
    std::string tag;
    std::size_t indice = 0;
};

TXMLNode::TXMLNode(pugi::xml_node elemento) : elemento_(elemento) {}

TXMLNode::TXMLNode(const TXMLNode& pai, const char* tag, std::size_t indice)
    : caminho_(std::make_shared<const Caminho>(Caminho{pai, tag, indice})) {}

// Resolves the parent first, up to the root. A missing parent gives a null node, whose children
// are an empty range, so absence passes down without a check.
pugi::xml_node TXMLNode::No() const {
    if (!caminho_) return elemento_;
    const pugi::xml_node pai = caminho_->pai.No();
    std::size_t i = 0;
    for (pugi::xml_node c : pai.children(caminho_->tag.c_str()))
        if (i++ == caminho_->indice) return c;
    return {};
}

// Fills the gap up to the index: with one child present and indice 3 it appends three and answers
// the last. A root has no parent to be created in, hence the exception.
pugi::xml_node TXMLNode::Garante() {
    if (!caminho_) {
        if (!elemento_) throw std::logic_error("Nó XML sem documento.");
        return elemento_;
    }
    if (pugi::xml_node n = No()) return n;
    // A copy, because the path is const and Garante is not; it still leads to the same document.
    TXMLNode pai = caminho_->pai;
    pugi::xml_node p = pai.Garante();
    std::size_t existentes = 0;
    for (pugi::xml_node c : p.children(caminho_->tag.c_str())) (void)c, ++existentes;
    pugi::xml_node novo;
    while (existentes++ <= caminho_->indice) novo = p.append_child(caminho_->tag.c_str());
    return novo;
}

std::string TXMLNode::Text() const { return No().text().get(); }

void TXMLNode::SetText(const std::string& texto) { Garante().text().set(texto.c_str()); }

std::string TXMLNode::XML() const { return XmlDoNo(No()); }

std::string TXMLNode::Atributo(const char* nome) const { return No().attribute(nome).value(); }

void TXMLNode::SetAtributo(const char* nome, const std::string& valor) {
    pugi::xml_node n = Garante();
    pugi::xml_attribute a = n.attribute(nome);
    if (!a) a = n.append_attribute(nome);
    a.set_value(valor.c_str());
}

std::string TXMLNode::Elemento(const char* tag) const { return No().child(tag).text().get(); }

// Writes the first child with that tag. A missing one goes at the end, so the order of the first
// writes decides the order of the elements.
void TXMLNode::SetElemento(const char* tag, const std::string& valor) {
    pugi::xml_node n = Garante();
    pugi::xml_node c = n.child(tag);
    if (!c) c = n.append_child(tag);
    c.text().set(valor.c_str());
}

std::size_t TXMLTextCollection::Count() const {
    std::size_t n = 0;
    for (pugi::xml_node c : No().children(itemTag_)) (void)c, ++n;
    return n;
}

std::string TXMLTextCollection::Get_Item(std::size_t indice) const {
    std::size_t i = 0;
    for (pugi::xml_node c : No().children(itemTag_))
        if (i++ == indice) return c.text().get();
    return "";
}

std::size_t TXMLTextCollection::Add(const std::string& texto) { return Insert(Count(), texto); }

// Answers the position really used: with two items, indice 5 appends and answers 2.
std::size_t TXMLTextCollection::Insert(std::size_t indice, const std::string& texto) {
    pugi::xml_node dono = Garante();
    const std::size_t n = Count();
    pugi::xml_node novo;
    if (indice < n) {
        std::size_t i = 0;
        for (pugi::xml_node c : dono.children(itemTag_))
            if (i++ == indice) {
                novo = dono.insert_child_before(itemTag_, c);
                break;
            }
    } else {
        pugi::xml_node ultimo;
        for (pugi::xml_node c : dono.children(itemTag_)) ultimo = c;
        // Placed right after the last item, not at the end of the owner, so items stay together
        // when other children follow.
        novo = ultimo ? dono.insert_child_after(itemTag_, ultimo) : dono.append_child(itemTag_);
        indice = n;
    }
    novo.text().set(texto.c_str());
    return indice;
}

}  // namespace dms::fiscal
