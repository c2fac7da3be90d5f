// The base of the fiscal XML bindings over pugixml: a typed node is a handle
// on one element of a loaded document, found again from its parent on every
// read (no value is kept), so that reading an element, attribute or
// collection the document lacks answers an empty text or a count of 0 and
// changes nothing; a write makes the missing elements on its way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace dms::fiscal {

// A document: made empty, then loaded from XML text.
class TXMLDocument {
public:
    TXMLDocument() = default;
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;
    // Raises std::runtime_error with the parser's message when the text is
    // not well-formed XML.
    void LoadFromXML(const std::string& xml);
    pugi::xml_document& DOM() { return dom_; }
    const pugi::xml_document& DOM() const { return dom_; }
    // The document's root element (null when empty).
    pugi::xml_node Raiz() const { return dom_.document_element(); }

private:
    pugi::xml_document dom_;
};

// The namespace an element is in (its prefix resolved through the xmlns
// declarations of it and its ancestors).
std::string NamespaceDe(pugi::xml_node elemento);
// The element's name without its prefix.
std::string NomeLocal(pugi::xml_node elemento);
// The whole element as XML text (no declaration, no indentation).
std::string XmlDoNo(pugi::xml_node elemento);

class TXMLNode {
public:
    TXMLNode() = default;
    // The element itself (the root of a binding).
    explicit TXMLNode(pugi::xml_node elemento);
    // The index-th child named tag of parent (found again on each use).
    TXMLNode(const TXMLNode& pai, const char* tag, std::size_t indice = 0);

    // Whether the document holds the element.
    bool Existe() const { return static_cast<bool>(No()); }
    // The DOM node (null when absent).
    pugi::xml_node No() const;
    // The element's own text; "" when absent.
    std::string Text() const;
    void SetText(const std::string& texto);
    // The whole element as XML text; "" when absent.
    std::string XML() const;

    // Makes the element (and its missing ancestors) and answers it.
    pugi::xml_node Garante();

protected:
    std::string Atributo(const char* nome) const;
    void SetAtributo(const char* nome, const std::string& valor);
    std::string Elemento(const char* tag) const;
    void SetElemento(const char* tag, const std::string& valor);

    template <class T>
    T Filho(const char* tag) const {
        return T(*this, tag);
    }

private:
    struct Caminho;
    std::shared_ptr<const Caminho> caminho_;
    pugi::xml_node elemento_;  // set for a root
};

// The children named itemTag of an element, in document order: a list over
// the repeated children of a node (the owner is the node) or an element
// collection (the owner is the collection element itself).
template <class Item>
class TXMLNodeCollection {
public:
    TXMLNodeCollection() = default;
    TXMLNodeCollection(TXMLNode dono, const char* itemTag) : dono_(std::move(dono)), itemTag_(itemTag) {}
    // An element collection: the index-th child named tag of pai holds the items.
    TXMLNodeCollection(const TXMLNode& pai, const char* tag, std::size_t indice, const char* itemTag)
        : dono_(pai, tag, indice), itemTag_(itemTag) {}

    std::size_t Count() const {
        std::size_t n = 0;
        for (auto c : dono_.No().children(itemTag_)) (void)c, ++n;
        return n;
    }
    Item Get_Item(std::size_t indice) const { return Item(dono_, itemTag_, indice); }
    Item operator[](std::size_t indice) const { return Get_Item(indice); }
    // A new item after the last one (at the end of the owner when it has none).
    Item Add() { return Insert(Count()); }
    // A new item at position indice (from 0); at the end when indice >= Count().
    Item Insert(std::size_t indice) {
        pugi::xml_node dono = dono_.Garante();
        const std::size_t n = Count();
        if (indice < n) {
            dono.insert_child_before(itemTag_, NoItem(indice));
        } else if (n > 0) {
            dono.insert_child_after(itemTag_, NoItem(n - 1));
        } else {
            dono.append_child(itemTag_);
        }
        return Get_Item(indice < n ? indice : n);
    }
    const char* ItemTag() const { return itemTag_; }
    // The element that holds the items (the owner of a list).
    const TXMLNode& Node() const { return dono_; }
    bool Existe() const { return dono_.Existe(); }
    std::string XML() const { return dono_.XML(); }

protected:
    pugi::xml_node NoItem(std::size_t indice) const {
        std::size_t i = 0;
        for (auto c : dono_.No().children(itemTag_))
            if (i++ == indice) return c;
        return {};
    }
    TXMLNode dono_;
    const char* itemTag_ = "";
};

// An element collection of text items (the "XPath" of a signature's
// "Transform"): items read and written as texts.
class TXMLTextCollection : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::size_t Count() const;
    std::string Get_Item(std::size_t indice) const;
    // Appends / inserts an item with that text and answers its position.
    std::size_t Add(const std::string& texto);
    std::size_t Insert(std::size_t indice, const std::string& texto);

protected:
    void SetItemTag(const char* tag) { itemTag_ = tag; }

private:
    const char* itemTag_ = "";
};

// The root of a loaded document bound to a class when its element name and
// namespace are those asked; a handle on nothing (Existe() false) otherwise.
pugi::xml_node RaizVinculada(const TXMLDocument& documento, const char* raiz, const char* ns);

inline constexpr const char* kNsNfe = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kNsCte = "http://www.portalfiscal.inf.br/cte";

}  // namespace dms::fiscal
