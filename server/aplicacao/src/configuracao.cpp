// Readers of the server's configuration files: tessal.ini (the configuration
// folder), ConexaoServidor.dat (database and server settings), senhabd.dat
// (the enciphered database password) and memoria.txt (the memory threshold).
// Files are UTF-8 text; CRLF line ends are accepted.

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include <kdt/cipher.h>
#include <kdt/log.h>
#include <kdt/strings.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/config_read_options.h"
#include "local_servidor_prompt.h"

namespace dms {

namespace {

// A session's read never prompts, whatever the other options say. Otherwise an explicit choice
// wins, and without one both input and output must be terminals, since a prompt needs to be seen
// and answered.
bool IsInteractive(const ConfigReadOptions& options) {
    if (options.forSession) return false;
    if (options.interactive) return *options.interactive;
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::ostream& Out(const ConfigReadOptions& options) { return options.out ? *options.out : std::cout; }
std::istream& In(const ConfigReadOptions& options) { return options.in ? *options.in : std::cin; }

// The text after the first "=" of the line, cut to count characters.
std::string ValorApos(const std::string& line, long count) {
    // In "[MEMORIA]=90" the "=" is character 10, so the copy starts at 11 and gives "90". Without
    // an "=" the position is 0 and the copy starts at the beginning of the line.
    return kdt::Copy(line, kdt::Pos("=", line) + 1, count);
}

bool Contem(const std::string& line, std::string_view key) { return kdt::Pos(key, line) > 0; }

// A memory threshold in percent: 85 unless a whole number of at least 10.
std::int32_t PctMemoria(const std::string& line) {
    std::optional<int> value = kdt::TryStrToInt(ValorApos(line, 100));
    // So 90 stays 90, while 9 or a text gives 85. There is no upper limit here.
    return value && *value >= 10 ? *value : 85;
}

// The "=" belongs to the key and the number follows the colon, so this line is cut after the whole
// key and not by ValorApos.
constexpr std::string_view kChavePorta = "[PORTA]=FABRICAZUMARO:";

}  // namespace

void TAplicacao::ReportaErroAbertura(const std::string& file, const ConfigReadOptions& options,
                                     bool interactive) const {
    const std::string message = "[Erro 2001] Não foi possível abrir o arquivo [" + file + "].";
    // With nobody at the console, or with OcultoEIS on, the message goes to logeis.txt of the home
    // folder instead of the screen.
    if (!interactive || OcultoEIS())
        kdt::EscreveLog(JuntaCaminho(HomeFolder(), "logeis.txt"), message);
    else
        Out(options) << message << std::endl;
}

bool TAplicacao::AbriArqIni() { return AbriArqIni(ConfigReadOptions{}); }

bool TAplicacao::AbriArqIni(const ConfigReadOptions& options) {
    const bool interactive = IsInteractive(options);
    const std::string ini = JuntaCaminho(HomeFolder(), "tessal.ini");

    // Only the first line counts: it is the folder where AbriArqDat then looks for
    // ConexaoServidor.dat, so this reader has to run first.
    if (std::ifstream file(ini); file) {
        std::string line;
        LeLinha(file, line);
        SetLocalServidor(line);
        return true;
    }

    if (interactive) {
        if (std::optional<std::string> folder = PerguntaLocalServidor(In(options), Out(options))) {
            SetLocalServidor(*folder);
            // Saves the answer so that the next start finds it without asking. The folder is
            // already set by then, so it holds for this run even when the file cannot be written.
            std::ofstream file(ini, std::ios::trunc);
            file << *folder << '\n';
            return true;
        }
    }

    ReportaErroAbertura(ini, options, interactive);
    return false;
}

// Takes one line of ConexaoServidor.dat. A key may stand anywhere in the line and all keys are
// tried. For settings guarded by an empty() test on their own field the first value stays; for the
// unguarded ones a later line replaces an earlier one.
void TAplicacao::LeLinhaConexao(const std::string& line) {
    if (Contem(line, "[BANCODADOS]")) SetBancoDados(ValorApos(line, 20));
    if (Contem(line, "[DATABASE]") && fDataBase.empty()) SetDataBase(ValorApos(line, 100));
    if (Contem(line, "[ESPELHADO]") && fEspelhado.empty()) SetEspelhado(ValorApos(line, 100));
    if (Contem(line, "[DESENVOLVIMENTO]") && fDesenvolvimento.empty())
        SetDesenvolvimento(ValorApos(line, 100));
    if (Contem(line, "[URL_AZURE]") && fURLAzure.empty()) SetURLAzure(ValorApos(line, 150));
    if (Contem(line, "[AutenticaVeskDMS]") && fURLAzure.empty())
        SetAutenticaVeskDMS(kdt::StrToBool(ValorApos(line, 150)));
    if (Contem(line, "[URL_API_VESK]") && fURLAzure.empty()) SetURL_API_VESK(ValorApos(line, 150));
    if (long at = kdt::Pos(kChavePorta, line); at > 0 && fPorta.empty()) {
        // The transport's port wins; the candidate after the colon is taken
        // only when the transport has none yet.
        int current = GetAplicacaoHooks().CurrentTransportPort();
        // A port of 0 means the transport has none yet. "[PORTA]=FABRICAZUMARO:2110" then gives
        // "2110".
        if (current != 0)
            SetPorta(kdt::IntToStr(current));
        else
            SetPorta(kdt::Trim(kdt::Copy(line, at + static_cast<long>(kdt::Length(kChavePorta)),
                                         std::numeric_limits<int>::max())));
    }
    if (Contem(line, "[REDIRECIONADOR]")) SetRedirecionador(ValorApos(line, 100));
    if (Contem(line, "[USUARIO_ORACLE]")) SetUsuarioOracle(ValorApos(line, 100));
    // An unreadable number becomes -1 instead of stopping the read.
    if (Contem(line, "[TEMPO_LOCK]")) SetTempoLock(kdt::StrToIntDef(ValorApos(line, 100), -1));
    if (Contem(line, "[LOGINPADRAO]")) SetLoginPadrao(ValorApos(line, 100));
    if (Contem(line, "[SENHAPADRAO]")) SetSenhaPadrao(ValorApos(line, 100));
    if (Contem(line, "[DIRATUALIZACAO]")) SetDirAtualizacao(ValorApos(line, 100));
    // The closing bracket in the keys keeps this line from also matching [DIRATUALIZACAO] above.
    if (Contem(line, "[DIRATUALIZACAOSCRIPT]")) SetDirAtualizacaoScript(ValorApos(line, 100));
    if (Contem(line, "[EDITOR]")) SetEditorPadrao(ValorApos(line, 100));
    // Only NAO, in any letter case, turns this off. Just the first three characters after the "="
    // are compared, so longer text beginning with them counts as well.
    if (Contem(line, "[USUARIOPADRAOFIREBIRD]"))
        SetUsuarioPadraoFirebird(kdt::UpperCase(kdt::Trim(ValorApos(line, 3))) != "NAO");
    if (Contem(line, "[MODULO_DANFE]")) SetModuloDanfe(ValorApos(line, 100));
    if (Contem(line, "[MEMORIA]")) SetPctMaxMemoriaUsada(PctMemoria(line));
    if (Contem(line, "[IDIOMA]")) SetIdioma(kdt::StrToInt(kdt::Trim(ValorApos(line, 100))));
    if (Contem(line, "[NAVEGADOR]")) SetNavegadorPadrao(ValorApos(line, 100));
}

bool TAplicacao::AbriArqDat() { return AbriArqDat(ConfigReadOptions{}); }

bool TAplicacao::AbriArqDat(const ConfigReadOptions& options) {
    const bool interactive = IsInteractive(options);
    const std::string dat = JuntaCaminho(fLocalServidor, "ConexaoServidor.dat");

    bool lido = false;
    if (std::ifstream file(dat); file) {
        // These resets make a second read take the file's values again: the guarded settings below
        // are accepted only while empty. The development flag and the Azure address are not reset,
        // so they keep what they already hold.
        SetUsuarioPadraoFirebird(true);
        SetPorta("");
        SetDataBase("");
        SetEspelhado("");
        std::string line;
        while (LeLinha(file, line)) {
            // Comment lines must have the slashes in the first column; an indented one is still
            // read as a setting.
            if (line.rfind("//", 0) == 0) continue;
            LeLinhaConexao(line);
        }
        // Only after the whole file, so that the default cannot block a port line further down.
        if (fPorta.empty()) SetPorta("211");
        lido = true;
    } else {
        ReportaErroAbertura(dat, options, interactive);
    }

    // The folder usually comes from the file just read, which is why this part is last. It also
    // runs when that file could not be opened, if the folder was set before.
    if (!fDirAtualizacao.empty()) {
        if (std::ifstream file(JuntaCaminho(fDirAtualizacao, "senhabd.dat")); file) {
            std::string line;
            LeLinha(file, line);
            // The first line holds the enciphered password; the session keeps it deciphered.
            SetSenhadoBanco(kdt::Decriptografa(line));
        }
        if (std::ifstream file(JuntaCaminho(fDirAtualizacao, "memoria.txt")); file) {
            std::string line;
            LeLinha(file, line);
            // Read after ConexaoServidor.dat, so a threshold given here replaces the one from that
            // file.
            if (Contem(line, "[MEMORIA]")) SetPctMaxMemoriaUsada(PctMemoria(line));
        }
    }
    // Tells only whether ConexaoServidor.dat was opened; the two optional files do not affect it.
    return lido;
}

}  // namespace dms
