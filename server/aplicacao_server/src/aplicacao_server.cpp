/*
 * Exposes one session's parameters object as remotely callable methods, driven by a list of
 * accessor names. A single call passes through Invoca, which decodes the JSON parameter by the
 * property's type, reads or writes the property and encodes the answer. AtualizaVariaveis reaches
 * the same setters by row name but converts through Valor, with looser variant rules. Both paths
 * need Aplicacao, which the constructor obtains for the session. The tables are built once on
 * first use, so PublicaMetodos has to run before the first call of Methods.
 */
#include "dms/aplicacao_server.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "dms/aplicacao.h"
#include "dms/aplicacao_properties.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/server_interface.h"
#include "dms/transport/construction_lock.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using transport::Json;

// The build stamp GetDtaCompilacao answers.
constexpr const char* kDtaCompilacao = "24/03/2026 - 13:10";

// The server interface's last figures: the machine's memory load in percent
// and the process's working set in KB (zeros before the server interface exists).
void LeMemoriaServidor(double& memoriaUtilizada, std::int32_t& memoriaPrograma) {
    memoriaUtilizada = 0;
    memoriaPrograma = 0;
    if (TdmServerInterface* si = dmServerInterface()) {
        memoriaUtilizada = si->dPbMemoriaUtilizada.load();
        memoriaPrograma = static_cast<std::int32_t>(si->iPbMemoriaPrograma.load());
    }
}

// Raised by a conversion that the platform's variants refuse.
class ConversaoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- the value of a bulk-update row, as a variant -----------------------------

struct Valor {
    // Tells which field holds the value; the others keep their defaults, and Nulo means that none
    // is set.
    enum class Tipo { Nulo, Texto, Numero, Booleano, Data } tipo = Tipo::Nulo;
    std::string texto;
    double numero = 0;  // also the date
    bool booleano = false;
};

const char* NomeTipo(Valor::Tipo t) {
    switch (t) {
        case Valor::Tipo::Nulo: return "Null";
        case Valor::Tipo::Texto: return "String";
        case Valor::Tipo::Numero: return "Double";
        case Valor::Tipo::Booleano: return "Boolean";
        case Valor::Tipo::Data: return "Date";
    }
    return "";
}

// Being noreturn, it lets the converters end in this call without a return value after it.
[[noreturn]] void Recusa(const Valor& v, const char* destino) {
    throw ConversaoError(std::string("Could not convert variant of type (") + NomeTipo(v.tipo) + ") into type (" +
                         destino + ")");
}

// A date and time as the server writes it: "dd/mm/yyyy", with " hh:nn:ss" when
// it has a time.
std::string DataHoraTexto(double d) {
    // A value with no fraction counts as having no time, so midnight is written as the date alone:
    // 45000.0 gives only the day, 45000.5 adds " 12:00:00".
    double dia = std::trunc(d);
    if (d == dia) return kdt::FormatDateTime("dd/mm/yyyy", d);
    return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

std::string ParaTexto(const Valor& v) {
    switch (v.tipo) {
        case Valor::Tipo::Texto: return v.texto;
        case Valor::Tipo::Numero: return kdt::FloatToStr(v.numero);
        case Valor::Tipo::Booleano: return v.booleano ? "True" : "False";
        case Valor::Tipo::Data: return DataHoraTexto(v.numero);
        case Valor::Tipo::Nulo: break;
    }
    Recusa(v, "String");
}

// A text that holds a number (whole, or with the decimal comma).
double TextoParaNumero(const Valor& v, const char* destino) {
    // The whole-number form is tried first. If the decimal form fails as well, the parser's
    // ConvertError becomes a ConversaoError that names the wanted type.
    if (auto i = kdt::TryStrToInt(v.texto)) return *i;
    try {
        return kdt::StrToFloat(v.texto);
    } catch (const kdt::ConvertError&) {
        Recusa(v, destino);
    }
}

// Checks the range twice. The first test rejects NaN, infinities and far values before rounding;
// its half-unit margin lets through values that still round into range. The second catches those
// that round out of it: 2147483647.5 passes the first test and is refused if it rounds to
// 2147483648.
std::int32_t Arredonda(double d, const Valor& v) {
    if (!std::isfinite(d) || d < std::numeric_limits<std::int32_t>::min() - 0.5 ||
        d > std::numeric_limits<std::int32_t>::max() + 0.5)
        Recusa(v, "Integer");
    const std::int64_t r = kdt::Round(d);
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        Recusa(v, "Integer");
    return static_cast<std::int32_t>(r);
}

std::int32_t ParaInteiro(const Valor& v) {
    switch (v.tipo) {
        case Valor::Tipo::Texto:
            // Text that is not a 32-bit whole number goes on as a decimal and is rounded, so "2,7"
            // becomes 3, while "3000000000" ends in the range refusal.
            if (auto i = kdt::TryStrToInt(v.texto)) return *i;
            return Arredonda(TextoParaNumero(v, "Integer"), v);
        case Valor::Tipo::Numero:
        case Valor::Tipo::Data: return Arredonda(v.numero, v);
        case Valor::Tipo::Booleano: return v.booleano ? -1 : 0;
        case Valor::Tipo::Nulo: break;
    }
    Recusa(v, "Integer");
}

// A customer code: a whole number of up to 64 bits, never cut to 32.
std::int64_t ParaInteiro64(const Valor& v) {
    double d = 0;
    switch (v.tipo) {
        case Valor::Tipo::Texto: {
            // Whole numbers are parsed directly because a double is exact only up to 2^53:
            // 9007199254740993 would come back as 9007199254740992. The empty catch is intended,
            // since text such as "12,0" continues below as a decimal.
            try {
                return kdt::StrToInt64(v.texto);
            } catch (const kdt::ConvertError&) {
            }
            d = TextoParaNumero(v, "Int64");
            break;
        }
        case Valor::Tipo::Numero:
        case Valor::Tipo::Data: d = v.numero; break;
        case Valor::Tipo::Booleano: return v.booleano ? -1 : 0;
        case Valor::Tipo::Nulo: Recusa(v, "Int64");
    }
    // 2^63 as a double: the first value past the range.
    constexpr double kLimite = 9223372036854775808.0;
    // The bounds are uneven on purpose: -2^63 is a valid 64-bit integer and passes, while 2^63 is
    // not and must be refused before the conversion.
    if (!std::isfinite(d) || d < -kLimite || d >= kLimite) Recusa(v, "Int64");
    return kdt::Round(d);
}

double ParaDouble(const Valor& v) {
    switch (v.tipo) {
        case Valor::Tipo::Texto: return TextoParaNumero(v, "Double");
        case Valor::Tipo::Numero:
        case Valor::Tipo::Data: return v.numero;
        case Valor::Tipo::Booleano: return v.booleano ? -1 : 0;
        case Valor::Tipo::Nulo: break;
    }
    Recusa(v, "Double");
}

bool ParaBooleano(const Valor& v) {
    switch (v.tipo) {
        case Valor::Tipo::Texto: {
            // The two words are tested before the numeric reading, which would refuse them. Other
            // text is judged as a number: "-1" is true, "0" is false, and text that is no number
            // raises.
            const std::string t = kdt::UpperCase(v.texto);
            if (t == "TRUE") return true;
            if (t == "FALSE") return false;
            return TextoParaNumero(v, "Boolean") != 0;
        }
        case Valor::Tipo::Numero:
        case Valor::Tipo::Data: return v.numero != 0;
        case Valor::Tipo::Booleano: return v.booleano;
        case Valor::Tipo::Nulo: break;
    }
    Recusa(v, "Boolean");
}

// --- the published accessors ---------------------------------------------------

struct Acessor {
    // Points into the static vector of Tabela, which does not change once built, so the address
    // stays valid.
    const TAplicacaoServer::Metodo* metodo;
    const PropertyInfo* propriedade;
};

// Expands the .def list into rows. The # operator turns the names into string literals, whose
// static lifetime the string_view members rely on.
const std::vector<TAplicacaoServer::Metodo>& Tabela() {
    using A = TAplicacaoServer::Acesso;
    static const std::vector<TAplicacaoServer::Metodo> tabela = {
#define DMS_GETTER(M, P) {#M, #P, A::Getter},
#define DMS_SETTER(M, P) {#M, #P, A::Setter},
#define DMS_SETTER_DATA_TEXTO(M, P) {#M, #P, A::SetterDataTexto},
#include "aplicacao_server_methods.def"
    };
    return tabela;
}

// The accessors with their properties, by method name.
const std::unordered_map<std::string_view, Acessor>& AcessoresPorNome() {
    static const std::unordered_map<std::string_view, Acessor> mapa = [] {
        std::unordered_map<std::string_view, Acessor> m;
        for (const auto& metodo : Tabela()) {
            const PropertyInfo* info = FindAplicacaoProperty(metodo.propriedade);
            // The exact comparison also refuses a property found under a different spelling. The
            // exception leaves the map unbuilt, so a wrong list entry shows up at first use and
            // again on later ones.
            if (!info || info->name != metodo.propriedade)
                throw std::logic_error("no session parameter " + std::string(metodo.propriedade));
            // If a method name occurs twice, emplace keeps the first.
            m.emplace(metodo.nome, Acessor{&metodo, info});
        }
        return m;
    }();
    return mapa;
}

// Pairs a name accepted in the VARIAVEL column with the setter it drives; the setter is resolved
// when the list is built.
struct ItemAtualiza {
    std::string_view nome;
    Acessor setter;
};

const std::vector<ItemAtualiza>& ListaAtualiza() {
    static const std::vector<ItemAtualiza> lista = [] {
        struct Linha {
            std::string_view nome, setter;
        };
        // The same .def file is expanded a second time, now for its pairs of row name and setter.
        static const Linha linhas[] = {
#define DMS_ATUALIZA(N, M) {N, #M},
#include "aplicacao_server_methods.def"
        };
        std::vector<ItemAtualiza> l;
        for (const Linha& linha : linhas) {
            auto it = AcessoresPorNome().find(linha.setter);
            // A getter is refused here because the bulk update will write through whatever entry
            // it finds.
            if (it == AcessoresPorNome().end() || it->second.metodo->acesso == TAplicacaoServer::Acesso::Getter)
                throw std::logic_error("no setter " + std::string(linha.setter));
            l.push_back({linha.nome, it->second});
        }
        return l;
    }();
    return lista;
}

// Writes a value already of the setter's parameter type.
void Escreve(TAplicacao& aplicacao, const Acessor& a, PropertyValue valor) {
    // This kind of setter receives its date as text while the property holds a day count. A text
    // that does not parse raises before set is called, so the property keeps its old value.
    if (a.metodo->acesso == TAplicacaoServer::Acesso::SetterDataTexto) {
        valor = kdt::StrToDateTime(std::get<std::string>(valor));
    }
    a.propriedade->set(aplicacao, valor);
}

// The setter's parameter type.
PropertyType TipoParametro(const Acessor& a) {
    // Callers must convert to this type before Escreve: for SetterDataTexto it extracts a
    // std::string and would raise on a variant holding a number.
    return a.metodo->acesso == TAplicacaoServer::Acesso::SetterDataTexto ? PropertyType::Text
                                                                        : a.propriedade->type;
}

PropertyValue Converte(const Valor& v, PropertyType tipo) {
    switch (tipo) {
        case PropertyType::Integer: return ParaInteiro(v);
        case PropertyType::Double:
        // A date-time travels as its day count, so a text value is read here as a number and not
        // as a written date.
        case PropertyType::DateTime: return ParaDouble(v);
        case PropertyType::Text: return ParaTexto(v);
        case PropertyType::Boolean: return ParaBooleano(v);
        case PropertyType::Int64: return ParaInteiro64(v);
    }
    return {};
}

// The variant must hold the alternative that belongs to tipo, or std::get raises. Double and
// DateTime share the double alternative, so tipo alone decides which wire form is used.
Json Codifica(const PropertyValue& v, PropertyType tipo) {
    switch (tipo) {
        case PropertyType::Integer: return transport::EncodeValue(static_cast<int>(std::get<std::int32_t>(v)));
        case PropertyType::Double: return transport::EncodeValue(std::get<double>(v));
        case PropertyType::DateTime: return transport::EncodeValue(transport::DateTime{std::get<double>(v)});
        case PropertyType::Text: return transport::EncodeValue(std::get<std::string>(v));
        case PropertyType::Boolean: return transport::EncodeValue(std::get<bool>(v));
        case PropertyType::Int64: return transport::EncodeValue(std::get<std::int64_t>(v));
    }
    return nullptr;
}

// The wire kind of a property's value, as the binder names kinds.
const char* NomeDoTipo(PropertyType tipo) {
    switch (tipo) {
        case PropertyType::Integer: return transport::KindName<int>();
        case PropertyType::Double: return transport::KindName<double>();
        case PropertyType::DateTime: return transport::KindName<transport::DateTime>();
        case PropertyType::Text: return transport::KindName<std::string>();
        case PropertyType::Boolean: return transport::KindName<bool>();
        case PropertyType::Int64: return transport::KindName<std::int64_t>();
    }
    return "";
}

// Decodes a setter's parameter from the wire; false when it has another kind.
bool Decodifica(const Json& j, PropertyType tipo, PropertyValue& out, const char*& esperado) {
    // Set before decoding so that a failed call can still name the expected kind; on failure out
    // is left untouched.
    esperado = NomeDoTipo(tipo);
    switch (tipo) {
        case PropertyType::Integer: {
            int i = 0;
            if (!transport::DecodeValue(j, i)) return false;
            out = static_cast<std::int32_t>(i);
            return true;
        }
        case PropertyType::Double: {
            double d = 0;
            if (!transport::DecodeValue(j, d)) return false;
            out = d;
            return true;
        }
        case PropertyType::DateTime: {
            transport::DateTime d;
            if (!transport::DecodeValue(j, d)) return false;
            out = d.value;
            return true;
        }
        case PropertyType::Text: {
            std::string s;
            if (!transport::DecodeValue(j, s)) return false;
            out = std::move(s);
            return true;
        }
        case PropertyType::Boolean: {
            bool b = false;
            if (!transport::DecodeValue(j, b)) return false;
            out = b;
            return true;
        }
        case PropertyType::Int64: {
            std::int64_t i = 0;
            if (!transport::DecodeValue(j, i)) return false;
            out = i;
            return true;
        }
    }
    return false;
}

// The constructor accepts a session without parameters, so the absence is reported here, when a
// call first needs them.
TAplicacao& Parametros(TAplicacaoServer& server) {
    if (!server.Aplicacao) throw std::runtime_error("A sessão não tem parâmetros.");
    return *server.Aplicacao;
}

// Serves one published getter or setter.
Json Invoca(const Acessor& a, transport::ServerModule& module, transport::MethodCall& call) {
    // The cast is unchecked and holds because the specs that call Invoca are built in this class's
    // own method table.
    auto& server = static_cast<TAplicacaoServer&>(module);
    const std::string nome(a.metodo->nome);
    const std::size_t esperados = a.metodo->acesso == TAplicacaoServer::Acesso::Getter ? 0 : 1;
    const std::size_t recebidos = call.params.is_array() ? call.params.size() : 0;
    // Parameters must come as an array even for a getter, so a call that leaves them out is
    // refused although none are expected.
    if (!call.params.is_array() || recebidos != esperados)
        transport::detail::ThrowParamCount(nome, esperados, recebidos);

    if (a.metodo->acesso == TAplicacaoServer::Acesso::Getter) {
        call.finalParams = Json::array();
        return Codifica(a.propriedade->get(Parametros(server)), a.propriedade->type);
    }
    const PropertyType tipo = TipoParametro(a);
    PropertyValue valor;
    const char* esperado = "";
    if (!Decodifica(call.params[0], tipo, valor, esperado))
        transport::detail::ThrowParamKind(nome, 0, esperado, call.params[0]);
    // The echo of the decoded value is made before Escreve, because the next line moves valor
    // away.
    call.finalParams = Json::array({Codifica(valor, tipo)});
    Escreve(Parametros(server), a, std::move(valor));
    // A setter has no result, so it answers JSON null.
    return nullptr;
}

// --- the bulk-update packet ----------------------------------------------------------

class Pacote {
public:
    // Keeps a pointer to the packet's rows instead of a copy, so the packet must outlive this
    // object. A missing "rows" means zero rows, while a missing "fields" or a field without a name
    // raises.
    explicit Pacote(const Json& pacote) {
        if (!pacote.is_object()) throw std::runtime_error("Pacote de dados inválido.");
        const Json& fields = pacote.at("fields");
        if (!fields.is_array()) throw std::runtime_error("Pacote de dados inválido.");
        for (const Json& f : fields) {
            // Names are stored in upper case to match the upper-cased lookup in Campo; a field
            // without a type gets an empty one and is not treated as a date.
            campos_.push_back({kdt::UpperCase(f.at("name").get<std::string>()), f.value("type", "")});
        }
        if (pacote.contains("rows")) {
            linhas_ = &pacote.at("rows");
            if (!linhas_->is_array()) throw std::runtime_error("Pacote de dados inválido.");
        }
    }

    std::size_t Linhas() const { return linhas_ ? linhas_->size() : 0; }

    // The value of a column of a row; raises when the packet has no such column.
    Valor Campo(std::size_t linha, std::string_view nome) const {
        const std::string chave = kdt::UpperCase(nome);
        // A column's position in the field list is also its position in the row array: with fields
        // VARIAVEL and VALORS, asking for "valors" reads element 1. The caller must keep linha
        // below Linhas(), since the row index is not checked here.
        for (std::size_t i = 0; i < campos_.size(); ++i) {
            if (campos_[i].nome != chave) continue;
            const Json& row = (*linhas_)[linha];
            if (!row.is_array() || i >= row.size()) throw std::runtime_error("Linha incompleta no pacote de dados.");
            return Le(row[i], campos_[i].tipo);
        }
        throw std::runtime_error(std::string("Field '") + std::string(nome) + "' not found");
    }

private:
    struct Coluna {
        std::string nome, tipo;
    };

    static bool EhData(const std::string& tipo) { return tipo == "date" || tipo == "datetime" || tipo == "time"; }

    // The JSON value's own type decides first, and the column type serves only to recognise dates.
    // A number in a date column is taken as a day count; an object or array raises.
    static Valor Le(const Json& j, const std::string& tipo) {
        Valor v;
        if (j.is_null()) return v;
        if (j.is_boolean()) {
            v.tipo = Valor::Tipo::Booleano;
            v.booleano = j.get<bool>();
        } else if (j.is_number()) {
            v.tipo = EhData(tipo) ? Valor::Tipo::Data : Valor::Tipo::Numero;
            v.numero = j.get<double>();
        } else if (j.is_string() && EhData(tipo)) {
            v.tipo = Valor::Tipo::Data;
            const std::string s = j.get<std::string>();
            // A bare time is placed on 1899-12-30, day zero of this date format, so that just the
            // fraction remains: "06:00:00" becomes 0.25.
            v.numero = kdt::IsoToDateTime(tipo == "time" ? "1899-12-30T" + s : s);
        } else if (j.is_string()) {
            v.tipo = Valor::Tipo::Texto;
            v.texto = j.get<std::string>();
        } else {
            throw std::runtime_error("Valor inválido no pacote de dados.");
        }
        return v;
    }

    std::vector<Coluna> campos_;
    const Json* linhas_ = nullptr;
};

// The row's value: the first of VALORS, VALORF, VALORB that is not null, else VALORD.
Valor ValorDaLinha(const Pacote& p, std::size_t linha) {
    // An empty text is not null, so an empty VALORS wins over a filled VALORF. Columns after the
    // first value found are not looked up, so a packet may lack VALORD as long as its rows carry
    // an earlier value.
    for (const char* nome : {"VALORS", "VALORF", "VALORB"}) {
        Valor v = p.Campo(linha, nome);
        if (v.tipo != Valor::Tipo::Nulo) return v;
    }
    return p.Campo(linha, "VALORD");
}

}  // namespace

TAplicacaoServer::TAplicacaoServer() {
    transport::ConstructionLock::Instance().ReleaseCurrent();
    sessionId_ = RegistrySessionId();
    Aplicacao = RetornaAplicacao();
    // The memory figures and process id are recorded once, at construction; without a parameters
    // object there is nowhere to put them and the step is skipped.
    if (Aplicacao) {
        double memoriaUtilizada = 0;
        std::int32_t memoriaPrograma = 0;
        LeMemoriaServidor(memoriaUtilizada, memoriaPrograma);
        Aplicacao->SetMemoriaUtilizada(memoriaUtilizada);
        Aplicacao->SetMemoriaPrograma(memoriaPrograma);
        Aplicacao->SetProcessID(static_cast<std::int32_t>(::getpid()));
    }
}

TAplicacaoServer::~TAplicacaoServer() {
    // The session's parameters end with its parameter server: the registry
    // forgets them, unless it holds another object by now.
    try {
        // Comparing the objects, not just the id, keeps a newer parameters object registered under
        // the same session from being removed. The catch around this is needed because an
        // exception leaving a destructor would end the process.
        if (TListaUnitDatasnap* registry = ListaUnitDatasnap(); registry && Aplicacao) {
            if (registry->ListofAplicacao.Get(sessionId_) == Aplicacao) registry->ListofAplicacao.Remove(sessionId_);
        }
    } catch (...) {
    }
    Aplicacao.reset();
}

const std::vector<TAplicacaoServer::Metodo>& TAplicacaoServer::Acessores() { return Tabela(); }

const std::vector<std::string_view>& TAplicacaoServer::NomesAtualizaVariaveis() {
    static const std::vector<std::string_view> nomes = [] {
        std::vector<std::string_view> n;
        for (const auto& item : ListaAtualiza()) n.push_back(item.nome);
        return n;
    }();
    return nomes;
}

namespace {
// A function-local static is built on first use, so methods can be added even while other static
// objects are still being initialised.
std::vector<transport::MethodSpec>& MetodosPublicados() {
    static std::vector<transport::MethodSpec> metodos;
    return metodos;
}
}  // namespace

void TAplicacaoServer::PublicaMetodos(std::vector<transport::MethodSpec> metodos) {
    for (auto& m : metodos) MetodosPublicados().push_back(std::move(m));
}

const transport::MethodTable& TAplicacaoServer::Methods() const {
    static const transport::MethodTable table = [] {
        // Takes a copy once, so methods added after the first call of Methods do not appear in the
        // table.
        std::vector<transport::MethodSpec> metodos = MetodosPublicados();
        metodos.push_back(transport::Method("AtualizaVariaveis", &TAplicacaoServer::AtualizaVariaveis));
        metodos.push_back(transport::Method("GetDtaCompilacao", &TAplicacaoServer::GetDtaCompilacao));
        for (const auto& metodo : Tabela()) {
            // Copied here and captured by value below, so the handler does not depend on this
            // loop's local variable.
            const Acessor a = AcessoresPorNome().at(metodo.nome);
            std::vector<transport::ParamSpec> parametros;
            // The declared kind comes from TipoParametro, the same source Invoca decodes with, so
            // what is announced and what is accepted agree.
            if (metodo.acesso != Acesso::Getter) parametros.push_back({NomeDoTipo(TipoParametro(a)), false});
            metodos.push_back(transport::MethodSpec{
                std::string(metodo.nome),
                [a](transport::ServerModule& m, transport::MethodCall& call) { return Invoca(a, m, call); },
                std::move(parametros)});
        }
        return transport::MethodTable(std::move(metodos));
    }();
    return table;
}

std::string TAplicacaoServer::GetDtaCompilacao() { return kDtaCompilacao; }

// Applies rows as it reads them, without rollback. Any exception, from a missing parameters object
// to a value that will not convert, ends the loop and becomes false, so the caller does not learn
// the reason.
bool TAplicacaoServer::AtualizaVariaveis(const transport::Packet& pcdsAtualiza) {
    try {
        TAplicacao& aplicacao = Parametros(*this);
        const Pacote pacote(pcdsAtualiza.value);
        // The URL_AZURE value of this call; while it is not empty, URL_API_VESK
        // rows are left out.
        std::string urlAzure;
        for (std::size_t linha = 0; linha < pacote.Linhas(); ++linha) {
            // Read before the name is looked at, so a packet without the needed value columns
            // fails even for a name that is not in the list.
            const Valor valor = ValorDaLinha(pacote, linha);
            const Valor variavel = pacote.Campo(linha, "VARIAVEL");
            const std::string nome = variavel.tipo == Valor::Tipo::Nulo ? std::string() : ParaTexto(variavel);
            for (const ItemAtualiza& item : ListaAtualiza()) {
                // Names are compared exactly, including case. The loop goes on after a match, so a
                // name listed more than once feeds each of its setters; an unknown name changes
                // nothing, and its value is never converted.
                if (item.nome != nome) continue;
                // Row order matters: a URL_API_VESK row before a filled URL_AZURE is applied, one
                // after it is skipped, and a later empty URL_AZURE lets such rows through again.
                if (nome == "URL_API_VESK" && !urlAzure.empty()) continue;
                PropertyValue convertido = Converte(valor, TipoParametro(item.setter));
                // Copied before the next line moves the value away. The extraction needs this
                // setter to take text; another type would raise and make the call return false.
                if (nome == "URL_AZURE") urlAzure = std::get<std::string>(convertido);
                Escreve(aplicacao, item.setter, std::move(convertido));
            }
        }
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace dms
