// The macros that turn a binding table (a .inc file of lines such as
// DMS_XML_NO(TXMLIde, IXMLIde) ... DMS_XML_FIM) into classes. Included twice
// per table, with DMS_XML_PASSO 1 (forward declarations) and then 2 (the
// classes); no include guard on purpose.
//
// Table lines:
//   DMS_XML_NO(Classe, Interface)           a node class begins
//   DMS_XML_TEXTOS(Classe, Interface, item) a node whose text items are named item
//   DMS_XML_ATR(nome)                       an attribute (read and write)
//   DMS_XML_EL(tag)                         a simple element (read and write)
//   DMS_XML_FILHO(tag, Classe)              a complex child
//   DMS_XML_LISTA(tag, Lista)               the list over the repeated children named tag
//   DMS_XML_COLECAO(tag, Colecao)           a child that is an element collection
//   DMS_XML_FIM                             the class ends
//   DMS_XML_CLASSE_LISTA(Lista, Interface, Item)           a list class
//   DMS_XML_CLASSE_COLECAO(Colecao, Interface, item, Item) an element collection class

#undef DMS_XML_NO
#undef DMS_XML_TEXTOS
#undef DMS_XML_ATR
#undef DMS_XML_EL
#undef DMS_XML_FILHO
#undef DMS_XML_LISTA
#undef DMS_XML_COLECAO
#undef DMS_XML_FIM
#undef DMS_XML_CLASSE_LISTA
#undef DMS_XML_CLASSE_COLECAO

#if DMS_XML_PASSO == 1

#define DMS_XML_NO(Classe, Interface) \
    class Classe;                     \
    using Interface = Classe;
#define DMS_XML_TEXTOS(Classe, Interface, item) DMS_XML_NO(Classe, Interface)
#define DMS_XML_ATR(nome)
#define DMS_XML_EL(tag)
#define DMS_XML_FILHO(tag, Classe)
#define DMS_XML_LISTA(tag, Lista)
#define DMS_XML_COLECAO(tag, Colecao)
#define DMS_XML_FIM
#define DMS_XML_CLASSE_LISTA(Lista, Interface, Item) \
    using Lista = ::dms::fiscal::TXMLNodeCollection<Item>; \
    using Interface = Lista;
#define DMS_XML_CLASSE_COLECAO(Colecao, Interface, item, Item) \
    class Colecao;                                             \
    using Interface = Colecao;

#else

#define DMS_XML_NO(Classe, Interface)               \
    class Classe : public ::dms::fiscal::TXMLNode { \
    public:                                         \
        using ::dms::fiscal::TXMLNode::TXMLNode;
#define DMS_XML_TEXTOS(Classe, Interface, item)                                                         \
    class Classe : public ::dms::fiscal::TXMLTextCollection {                                          \
    public:                                                                                             \
        Classe() = default;                                                                             \
        explicit Classe(pugi::xml_node elemento) : TXMLTextCollection(elemento) { SetItemTag(#item); } \
        Classe(const ::dms::fiscal::TXMLNode& pai, const char* tag, std::size_t indice = 0)            \
            : TXMLTextCollection(pai, tag, indice) {                                                    \
            SetItemTag(#item);                                                                          \
        }
#define DMS_XML_ATR(nome)                                                 \
    std::string Get_##nome() const { return Atributo(#nome); }            \
    void Set_##nome(const std::string& valor) { SetAtributo(#nome, valor); }
#define DMS_XML_EL(tag)                                                  \
    std::string Get_##tag() const { return Elemento(#tag); }             \
    void Set_##tag(const std::string& valor) { SetElemento(#tag, valor); }
// The accessors of classes are templates on their class so that a class may
// name one declared further down the table.
#define DMS_XML_FILHO(tag, Classe)      \
    template <class T = Classe>         \
    T Get_##tag() const {               \
        return T(*this, #tag);          \
    }
#define DMS_XML_LISTA(tag, Lista)       \
    template <class T = Lista>          \
    T Get_##tag() const {               \
        return T(*this, #tag);          \
    }
#define DMS_XML_COLECAO(tag, Colecao) DMS_XML_FILHO(tag, Colecao)
#define DMS_XML_FIM \
    }               \
    ;
#define DMS_XML_CLASSE_LISTA(Lista, Interface, Item)
#define DMS_XML_CLASSE_COLECAO(Colecao, Interface, item, Item)                                  \
    class Colecao : public ::dms::fiscal::TXMLNodeCollection<Item> {                            \
    public:                                                                                     \
        Colecao() = default;                                                                    \
        Colecao(const ::dms::fiscal::TXMLNode& pai, const char* tag, std::size_t indice = 0)   \
            : TXMLNodeCollection<Item>(pai, tag, indice, #item) {}                              \
    };

#endif
