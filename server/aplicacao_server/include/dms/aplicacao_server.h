// The parameter server class: a client reads and writes its own session's
// parameters one by one (one published getter or setter per property) and
// applies a whole set of name and value rows at once (AtualizaVariaveis).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dms/transport/module.h"

namespace dms {

class TAplicacao;

class TAplicacaoServer : public transport::ServerModule {
public:
    // How a published accessor reaches its property.
    enum class Acesso { Getter, Setter, SetterDataTexto };
    struct Metodo {
        std::string_view nome;
        std::string_view propriedade;
        Acesso acesso;
    };

    TAplicacaoServer();
    ~TAplicacaoServer() override;

    const transport::MethodTable& Methods() const override;

    // Applies the rows (VARIAVEL, VALORS, VALORF, VALORB, VALORD) of the data
    // packet in order; false as soon as a row fails (earlier rows stay applied).
    // A row's value (the first non-null of VALORS, VALORF, VALORB, else
    // VALORD) is converted to the setter's type as the platform's variants do:
    // a text holding a number (whole, or with the decimal comma and thousand
    // dots: "2,5", "1.234,5") to a number, true/false to -1/0, a number to a
    // Boolean as not zero, "True"/"False" (any case) to a Boolean, a number to
    // text with the decimal comma, a date to "dd/mm/yyyy[ hh:nn:ss]"; a null
    // for a known name fails the row.
    bool AtualizaVariaveis(const transport::Packet& pcdsAtualiza);
    // The server's build stamp, "dd/mm/yyyy - hh:nn".
    std::string GetDtaCompilacao();

    // The published getters and setters (GetDtaCompilacao and
    // AtualizaVariaveis apart) and the names AtualizaVariaveis applies, in
    // the order they are tested.
    static const std::vector<Metodo>& Acessores();
    static const std::vector<std::string_view>& NomesAtualizaVariaveis();
    // Methods another part of the server publishes on this class (the remote
    // administration's EncerraPID and ExecutaComandoWinAdm), added at start-up
    // before any session uses the class.
    static void PublicaMetodos(std::vector<transport::MethodSpec> metodos);

    // The calling session's parameters object.
    std::shared_ptr<TAplicacao> Aplicacao;
    // The registry id of the session the object serves.
    int IdSessao() const { return sessionId_; }

private:
    int sessionId_ = 0;
};

}  // namespace dms
