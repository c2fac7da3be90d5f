// What the session parameters exchange with a web client: questions, their
// answers and record selections (brand_helpers.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace dms {

class TAplicacao;

enum TTiposMensagemPerguntas {
    ttPergunta, ttInformacao, ttAlerta, ttErro, ttInputBox, ttSelecionaRegistro,
    ttPanelForm, ttRelatorio, ttForm, ttDocumentoWord
};

// Record-selection parameters of the utility package, as a JSON object text.
struct TPropriedadesSelResgistro {
    std::string Json = "{}";
};

// Result of a record selection made by the web client.
struct TResultadoSelRegistro {
    std::string listaSelecionados;
    std::string descSelecionados;
    std::string selecionados;
    bool retorno = false;
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};

// The web client's answer to a question.
struct TMensagemWebConfirmacao {
    double id = 0;
    std::int32_t Tipo = 0;
    std::int32_t Resposta = 0;
    std::string Observacao;
    TResultadoSelRegistro ResultadoSelRegistro;
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};

// A question to the web client. Resposta waits for the answer at most the
// question's time limit.
struct TMensagemWebPergunta {
    TMensagemWebPergunta(std::int32_t pTempoMilissegundo, TTiposMensagemPerguntas ptipo);
    double id = 0;
    TTiposMensagemPerguntas tipo = ttPergunta;
    std::string mensagem;
    std::string nomeComponente;
    std::int32_t tempoEmSegundo = 0;
    TPropriedadesSelResgistro dadosSelRegistro;

    void CriaTimer(std::int32_t pTempoMilissegundo);
    void VerificaResposta();
    // Checks the session's MensagemWebConfirmacao once per poll step until it
    // holds this question's id or the time limit passes; 1 without an answer.
    std::int32_t Resposta(TAplicacao& aplicacao);
    std::string ToJson(bool SomenteLinhaDataSet = true) const;

private:
    std::int32_t tempoMilissegundo_ = 0;
    bool WebRespondeu = false;
};

struct TUtils {
    // The first text when the condition holds, else the second.
    static std::string IfThen(bool condicao, const std::string& verdadeiro, const std::string& falso);
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};

}  // namespace dms
