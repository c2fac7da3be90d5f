// Brand helpers, the VW series-review periods, the message dialog of a
// headless host, the question-and-answer exchange with a web client and small
// process helpers of the session parameters.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/mensagem_dialogo.h"
#include "dms/mensagem_web.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"
#include "kdt/json.h"
#include "kdt/to_json.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// The automaker group's factory brands (the group's brand test).
bool MarcaFabricaStellantis(const std::string& marca) { return marca == "FIAT"; }

// Poll step in milliseconds, shared by all sessions and atomic because they wait on their own
// threads. SetPassoEsperaWeb keeps it at 1 or more.
std::atomic<std::int32_t> gPassoEsperaWeb{1000};

void Espera() { std::this_thread::sleep_for(std::chrono::milliseconds(gPassoEsperaWeb.load())); }

// Date and time as the platform writes them: the time only when there is one.
std::string DataHoraTexto(kdt::TDateTime d) {
    // A date is a count of days, so the fraction is the time of day; exactly zero means midnight
    // or no time, and only the date is written.
    const double hora = d - std::floor(d);
    return kdt::FormatDateTime(hora == 0 ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", d);
}

// The same day `meses` months later (the last day of a shorter month).
kdt::TDateTime IncMes(kdt::TDateTime d, int meses) {
    int ano, mes, dia;
    kdt::DecodeDate(d, ano, mes, dia);
    // Counts months from year 0 with January as 0, so the division and remainder below carry over
    // the year end: December 2023 plus 1 is 24288, which gives 2024 and month 1.
    int total = ano * 12 + (mes - 1) + meses;
    ano = total / 12;
    mes = total % 12 + 1;
    // Days in the target month, so that 31 January plus one month becomes 28 or 29 February
    // instead of an invalid date. The time of day is added back in the return.
    const int ultimo = static_cast<int>(kdt::UltimoDia(kdt::EncodeDate(ano, mes, 1)) - kdt::EncodeDate(ano, mes, 1)) + 1;
    return kdt::EncodeDate(ano, mes, std::min(dia, ultimo)) + (d - std::floor(d));
}

// Whole months from `de` to `ate`: the largest n with IncMes(de, n) <= ate.
int MesesInteiros(kdt::TDateTime de, kdt::TDateTime ate) {
    // Dates in reverse order are swapped and the count negated, so the loop below only has to
    // handle a forward span.
    if (ate < de) return -MesesInteiros(ate, de);
    // The calendar difference can be one too many when the last month is not complete, and the
    // loop takes it back. From 20 January to 10 March it starts at 2, but 20 March is past the
    // end, so the answer is 1.
    int n = (kdt::Ano(ate) - kdt::Ano(de)) * 12 + (kdt::Mes(ate) - kdt::Mes(de));
    while (n > 0 && IncMes(de, n) > ate) --n;
    return n;
}

// Button captions for the dialog log. A result with no caption here is written as its number, so
// mrClose appears as 8.
std::string RotuloBotao(int resultado) {
    switch (resultado) {
        case mrYes: return "&Sim";
        case mrNo: return "&Não";
        case mrOk: return "OK";
        case mrCancel: return "&Cancelar";
        case mrAbort: return "&Abortar";
        case mrRetry: return "&Repetir";
        case mrIgnore: return "&Ignorar";
        case mrAll: return "&Todos";
        case mrHelp: return "A&juda";
        default: return std::to_string(resultado);
    }
}

// Serialises LogPrint across sessions so that their lines do not mix in the file.
std::mutex gLogPrintMutex;

}  // namespace

// --- message dialog ------------------------------------------------------------

int MostraMensagemDialogo(const std::string& texto, TMsgDlgType tipo, unsigned botoes) {
    std::string titulo;
    switch (tipo) {
        case mtWarning: titulo = "Aviso"; break;
        case mtError: titulo = "Erro"; break;
        case mtInformation: titulo = "Informação"; break;
        case mtConfirmation: titulo = "Confirmação"; break;
        case mtCustom: break;
    }
    // The cancel button (as with Esc), else the default button, else cancel.
    int resposta = mrCancel;
    // The first match wins, with the refusing answers ahead of the accepting ones: a Yes/No
    // question is answered No, and Yes is given only when no earlier button is offered. Sets made
    // only of buttons not tested here, such as mbAll or mbHelp, keep mrCancel.
    if (botoes & mbCancel) resposta = mrCancel;
    else if (botoes & mbNo) resposta = mrNo;
    else if (botoes & mbOK) resposta = mrOk;
    else if (botoes & mbAbort) resposta = mrAbort;
    else if (botoes & mbClose) resposta = mrClose;
    else if (botoes & mbYes) resposta = mrYes;
    else if (botoes & mbRetry) resposta = mrRetry;
    else if (botoes & mbIgnore) resposta = mrIgnore;
    // The log is the only trace that a question was answered without a person, so the answer is
    // written along with the text.
    kdt::EscreveLog((fs::path(TAplicacao::HomeFolder()) / "logdialogo.txt").string(),
                    titulo + ": " + texto + " -> " + RotuloBotao(resposta));
    return resposta;
}

// --- brand helpers ---------------------------------------------------------------

TMarca TAplicacao::Get_Marca() const {
    // Normalised first, so the comparisons below can be exact. Codes match as a whole: "CH", "CHE"
    // and "CHER" are three different brands, and an unlisted code gives tmNone.
    const std::string m = kdt::Trim(kdt::UpperCase(Marca()));
    if (MarcaFabricaStellantis(m)) return tmFiat;
    if (m == "MBB") return tmMercedes;
    if (m == "GM") return tmGM;
    if (m == "HYUN") return tmHyundai;
    if (m == "NISS" || m == "NIS") return tmNissan;
    if (m == "ZUMA") return tmZumaro;
    if (m == "AUDI") return tmAudi;
    if (m == "JEEP") return tmJeep;
    if (m == "CHRY") return tmChrysler;
    if (m == "VW") return tmVolkswagen;
    if (m == "BYD") return tmBYD;
    if (m == "CHER") return tmCHER;
    if (m == "CH") return tmCH;
    if (m == "CAOA") return tmCAOA;
    if (m == "CHE") return tmCHE;
    return tmNone;
}

bool TAplicacao::Get_Marca(TMarca AMarca, TTipoMarca ATipoMarca) const {
    // tmNone and ttmNone act as wildcards here: with both, the answer is true for any session, and
    // with one, only the other criterion is tested.
    bool ok = AMarca == tmNone || AMarca == Get_Marca();
    if (ATipoMarca != ttmNone) ok = ok && ATipoMarca == Get_TipoMarca();
    return ok;
}

// Decodes the one-letter type after trimming and upper-casing; an empty or unlisted letter gives
// ttmNone.
TTipoMarca TAplicacao::Get_TipoMarca() const {
    const std::string t = kdt::Trim(kdt::UpperCase(TipoMarca()));
    if (t == "Q") return ttmMaquinas;
    if (t == "A") return ttmAutomoveis;
    if (t == "C") return ttmCaminhoes;
    if (t == "M") return ttmMotos;
    if (t == "T") return ttmTratores;
    if (t == "P") return ttmPostos;
    return ttmNone;
}

// Unlike the two-argument Get_Marca, ttmNone is no wildcard here: it matches only a session whose
// type is not recognised.
bool TAplicacao::Get_TipoMarca(TTipoMarca ATipoMarca) const { return Get_TipoMarca() == ATipoMarca; }

// Accepts any code of the list built in the constructor, which is wider than Get_Marca: "HYD"
// passes here, while only "HYUN" gives tmHyundai there.
bool TAplicacao::IsHyundai() const {
    return std::any_of(fMarcaHyundai.begin(), fMarcaHyundai.end(),
                       [this](const std::string& m) { return kdt::SameText(m, Marca()); });
}

// FEND has its own input and XML tables and any other brand gets the MAS ones, so call it only for
// sessions of this group. The parameter table is common to both.
std::string TAplicacao::TabelaAGCO(TTipoTabela ATipoTabela) const {
    switch (ATipoTabela) {
        case tttTabelaDIn: return TUtils::IfThen(Marca() == "FEND", "FEN_D_IN", "MAS_D_IN");
        case tttTabelaParametro: return "AGC_PARAMETRO";
        case tttTabelaXML: return TUtils::IfThen(Marca() == "FEND", "FEN_XML", "MAS_XML");
    }
    return "";
}

std::string TUtils::IfThen(bool condicao, const std::string& verdadeiro, const std::string& falso) {
    return condicao ? verdadeiro : falso;
}

// --- VW series-review programme ----------------------------------------------------

kdt::TDateTime TAplicacao::DataBaseRevisaoVW(const std::string& pChassi) {
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
        "select DTA_PRIMEIRA_VENDA, DTA_VENDA from OFI_FICHA_SEGUIMENTO where EMPRESA = :Empresa and CHASSI = :Chassi",
        {{"Empresa", Empresa()}, {"Chassi", pChassi}});
    // 0 stands for no date: it is returned when the chassis has no record, and also when both date
    // columns are null.
    if (!row || row->size() < 2) return 0;
    // The hook may deliver a date as a number or as text, so both forms are brought to the same
    // day count.
    auto data = [](const ConsultaCampo& c) -> double {
        if (c.isNull) return 0;
        return c.isDateTime ? c.number : kdt::StrToDateTime(c.text);
    };
    const double primeira = data((*row)[0]);
    // The first sale takes precedence; the later sale date counts only when the first one is
    // missing.
    return primeira != 0 ? primeira : data((*row)[1]);
}

bool TAplicacao::VeiculoValidaRevisaoSerieVW(const std::string& pChassi) {
    // Checked first, so that sessions without the project run no query at all.
    if (!ProjetoAtivo_GerProjetos("P417")) return false;
    auto& hooks = GetAplicacaoHooks();
    auto ficha = hooks.ConsultaPrimeiraLinha(
        "select PROG_REVISAO_SERIE, MODELO, ANO_MODELO, EDICAO from OFI_FICHA_SEGUIMENTO "
        "where EMPRESA = :Empresa and CHASSI = :Chassi",
        {{"Empresa", Empresa()}, {"Chassi", pChassi}});
    if (!ficha || ficha->size() < 4) return false;
    // The vehicle's own mark is enough. Without it, the decision passes to the model edition
    // queried below.
    if (!(*ficha)[0].isNull && kdt::Trim((*ficha)[0].text) == "S") return true;
    // The model year is part of the edition's key and is converted to a number below, so a null
    // one ends the search here.
    if ((*ficha)[2].isNull) return false;
    auto edicao = hooks.ConsultaPrimeiraLinha(
        "select PROG_REVISAO_SERIE from VEI_MODELO_EDICAO where EMPRESA = :Empresa and MODELO = :Modelo "
        "and ANO_MODELO = :AnoModelo and EDICAO = :Edicao",
        {{"Empresa", Empresa()},
         {"Modelo", (*ficha)[1].text},
         {"AnoModelo", kdt::StrToInt(kdt::Trim((*ficha)[2].text))},
         {"Edicao", (*ficha)[3].text}});
    // A missing edition, a null mark and any mark other than "S" all mean that the vehicle is not
    // in the programme.
    return edicao && !edicao->empty() && !(*edicao)[0].isNull && kdt::Trim((*edicao)[0].text) == "S";
}

bool TAplicacao::PeriodoValidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo,
                                             kdt::TDateTime pdtSolicitacao) {
    // A request date of 0 means none was given, and the session's processing date takes its place.
    const double solicitacao = pdtSolicitacao == 0 ? DataProcessamento() : pdtSolicitacao;
    // Only complete months count, so 15 months and 20 days after the base date is still 15.
    const int meses = MesesInteiros(DataBaseRevisaoVW(pChassi), solicitacao);
    // The ranges touch without overlapping: 15 falls in period 1, 16 and 30 in period 2, 31 and 45
    // in period 3, and 46 in none. A request dated before the base gives a negative count, which
    // period 1 accepts.
    switch (pPeriodo) {
        case 1: return meses < 16;
        case 2: return meses >= 16 && meses <= 30;
        case 3: return meses >= 31 && meses <= 45;
        default: return false;
    }
}

std::string TAplicacao::RetornaMsgPeriodoInvalidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo) {
    // Only the three periods have a message; another number gives empty text.
    if (pPeriodo < 1 || pPeriodo > 3) return "";
    const double base = DataBaseRevisaoVW(pChassi);
    // Each period spans 15 months from the base date. For period 2 and a base of 10/01/2022,
    // inicio is 15 and the text names 10/04/2023 to 10/07/2024.
    const int inicio = (pPeriodo - 1) * 15;
    return "Data da " + std::to_string(pPeriodo) + "º revisão não está dentro do período valido de " +
           DataHoraTexto(IncMes(base, inicio)) + " a " + DataHoraTexto(IncMes(base, inicio + 15));
}

std::int32_t TAplicacao::RetornaFaixaSolicitacaoRevisaoVW(std::int32_t pContato, std::int32_t pSolicitacao) {
    // Description of one request line of the contact, or empty text when the line is missing or
    // null, which faixa then turns into 0.
    auto descricao = [&](std::int32_t solicitacao) {
        auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(
            "select DES_SOLICITACAO from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CONTATO = :Contato and SOLICITACAO = :Solicitacao",
            {{"Empresa", Empresa()}, {"Revenda", Revenda()}, {"Contato", pContato}, {"Solicitacao", solicitacao}});
        return row && !row->empty() && !(*row)[0].isNull ? kdt::Trim((*row)[0].text) : std::string();
    };
    // Maps a trimmed description to its revision number by exact text, with 0 for anything that is
    // not one of the three revisions.
    auto faixa = [](const std::string& des) {
        if (des == "PRIMEIRA REVISAO") return 1;
        if (des == "SEGUNDA REVISAO") return 2;
        if (des == "TERCEIRA REVISAO") return 3;
        return 0;
    };
    const std::string des = descricao(pSolicitacao);
    // A components line does not say which revision it belongs to, so the line numbered just
    // before it decides. It looks back one line only: two components lines in a row give 0 for the
    // second.
    if (des == "COMPONENTES DA REVISAO") return faixa(descricao(pSolicitacao - 1));
    return faixa(des);
}

// --- web-client exchange --------------------------------------------------------------

void TAplicacao::SetPassoEsperaWeb(std::int32_t milissegundos) { gPassoEsperaWeb.store(std::max(1, milissegundos)); }
std::int32_t TAplicacao::PassoEsperaWeb() { return gPassoEsperaWeb.load(); }

TMensagemWebPergunta::TMensagemWebPergunta(std::int32_t pTempoMilissegundo, TTiposMensagemPerguntas ptipo) {
    // One generator per thread, so sessions can create questions at the same time without a lock.
    thread_local std::mt19937 gerador{std::random_device{}()};
    // The id ties an answer to its question. It is a whole number small enough for a double to
    // hold exactly, so Resposta can compare it with ==.
    id = static_cast<double>(std::uniform_int_distribution<int>(0, 99998)(gerador));
    tipo = ptipo;
    tempoMilissegundo_ = pTempoMilissegundo;
    // Whole seconds, rounded down, as sent to the client: 900000 ms becomes 900.
    tempoEmSegundo = pTempoMilissegundo / 1000;
    WebRespondeu = false;
}

// Does nothing, because Resposta keeps the time limit itself by counting its checks.
void TMensagemWebPergunta::CriaTimer(std::int32_t) {}

// Clears the answered mark. Without this, a second call of Resposta on an answered question skips
// its loop and returns 1.
void TMensagemWebPergunta::VerificaResposta() { WebRespondeu = false; }

std::int32_t TMensagemWebPergunta::Resposta(TAplicacao& aplicacao) {
    // One check per second of the question's time limit (at least one).
    const std::int32_t verificacoes = std::max<std::int32_t>(1, (tempoMilissegundo_ + 999) / 1000);
    std::optional<std::int32_t> valor;
    for (std::int32_t i = 0; i < verificacoes && !WebRespondeu; ++i) {
        // No wait before the first check, so an answer already there is returned at once.
        if (i > 0) Espera();
        try {
            auto confirmacao = aplicacao.MensagemWebConfirmacao();
            // An answer to another question is left in place and ignored.
            if (confirmacao && confirmacao->id == id) {
                valor = confirmacao->Resposta;
                WebRespondeu = true;
                // Type 5 is ttSelecionaRegistro: its answer also carries the chosen records, so it
                // stays for ExecutaSelRegistro to read and clear. Other answers are used up here.
                if (confirmacao->Tipo != 5) aplicacao.SetMensagemWebConfirmacao(nullptr);
            }
        } catch (const std::exception&) {
            // A failed check counts as no answer yet.
        }
    }
    // Running out of time gives 1, the same number a client may send, so the caller cannot tell
    // the two apart by this value.
    return valor.value_or(1);
}

void TAplicacao::VerificaCallBack() {
    // Waits at least one step, then until the callback text has been emptied, but for no more than
    // 30 steps; with the default step that is about 30 seconds.
    int passos = 0;
    do {
        Espera();
        ++passos;
    } while (!RetornoCallback().empty() && passos < 30);
}

std::string TAplicacao::ExecutaSelRegistro(const TPropriedadesSelResgistro& pParametrosSelRegistro) {
    // The limit of 900000 ms gives 900 checks, about 15 minutes with the default step, and this
    // call blocks for as long.
    auto pergunta = std::make_shared<TMensagemWebPergunta>(900000, ttSelecionaRegistro);
    SetMensagemPergunta(pergunta);
    // Must come before ToJson below, which copies these parameters into the text the client
    // receives.
    pergunta->dadosSelRegistro = pParametrosSelRegistro;
    SetRetornoCallback(pergunta->ToJson());
    // The number is not needed here: the selection is read from the confirmation that Resposta
    // leaves in the session.
    pergunta->Resposta(*this);
    std::string resultado;
    // The id is tested again because after a timeout the session may hold no confirmation or one
    // for another question; the result then stays empty.
    if (auto confirmacao = MensagemWebConfirmacao(); confirmacao && confirmacao->id == pergunta->id)
        resultado = confirmacao->ResultadoSelRegistro.ToJson();
    // Both are cleared on the way out, answered or not, so the next question does not meet
    // leftovers of this one.
    SetMensagemWebConfirmacao(nullptr);
    SetMensagemPergunta(nullptr);
    return resultado;
}

std::string TResultadoSelRegistro::ToJson(bool) const {
    // An ordered object keeps the keys in the order written here; a plain one would sort them by
    // name.
    return kdt::ToJson(nlohmann::ordered_json{{"listaSelecionados", listaSelecionados},
                                      {"descSelecionados", descSelecionados},
                                      {"selecionados", selecionados},
                                      {"retorno", retorno}});
}

std::string TMensagemWebConfirmacao::ToJson(bool) const {
    // The selection's text is parsed again so that it goes in as a nested object and not as a
    // quoted string.
    return kdt::ToJson(nlohmann::ordered_json{{"id", id},
                                      {"Tipo", Tipo},
                                      {"Resposta", Resposta},
                                      {"Observacao", Observacao},
                                      {"ResultadoSelRegistro", nlohmann::ordered_json::parse(ResultadoSelRegistro.ToJson())}});
}

std::string TMensagemWebPergunta::ToJson(bool) const {
    // The selection's text goes as JSON when it is JSON (nested a few levels
    // at most: a deeper one stays text), else as text.
    nlohmann::ordered_json dados = kdt::JsonDepthWithin(dadosSelRegistro.Json, 64)
                                       ? nlohmann::ordered_json::parse(dadosSelRegistro.Json, nullptr, false)
                                       : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // Both failures end here: text nested too deeply and text that does not parse, since the false
    // above makes parse return a discarded value instead of throwing. The default "{}" parses and
    // goes out as an empty object.
    if (dados.is_discarded()) dados = dadosSelRegistro.Json;
    return kdt::ToJson(nlohmann::ordered_json{{"id", id},
                                      {"tipo", static_cast<int>(tipo)},
                                      {"mensagem", mensagem},
                                      {"nomeComponente", nomeComponente},
                                      {"tempoEmSegundo", tempoEmSegundo},
                                      {"dadosSelRegistro", dados}});
}

std::string TUtils::ToJson(bool) const { return kdt::ToJson(nlohmann::json::object()); }

// --- process helpers ------------------------------------------------------------------

void TAplicacao::AtualizaMemoriaUsada(bool) {
    // The machine's memory from /proc/meminfo (bytes); the paging file is the
    // commit space (memory and swap); virtual memory is this process's
    // 47-bit user address space and what it has not mapped yet.
    auto meminfo = [](const std::string& chave) -> double {
        std::ifstream in("/proc/meminfo");
        std::string nome;
        double kb = 0;
        std::string unidade;
        // Each line is a name with its colon, a number and sometimes a unit. The getline drops the
        // rest of the line so that the unit is not taken for the next name. A missing key or an
        // unreadable file gives 0.
        while (in >> nome >> kb) {
            std::getline(in, unidade);
            if (nome == chave + ":") return kb * 1024.0;
        }
        return 0;
    };
    auto vmsize = []() -> double {
        std::ifstream in("/proc/self/status");
        // The line reads like "VmSize:   123456 kB": the first 7 characters are the label, the
        // unit is removed, and kilobytes become bytes.
        std::string linha;
        while (std::getline(in, linha))
            if (linha.rfind("VmSize:", 0) == 0) return kdt::StrToFloatDef(kdt::Trim(kdt::SubstituiStr(linha.substr(7), "kB", "")), 0) * 1024.0;
        return 0;
    };
    const double total = meminfo("MemTotal");
    // MemAvailable includes cache the kernel can give back, so memory used for cache is not
    // counted as load as it would be with MemFree.
    const double livre = meminfo("MemAvailable");
    const double swapTotal = meminfo("SwapTotal");
    const double swapLivre = meminfo("SwapFree");
    const double virtualTotal = 140737488355328.0;  // 2^47
    const double virtualLivre = virtualTotal - vmsize();
    // Rounded percentage in use: 16 GB in total with 4 GB available gives 75. A total of 0, from
    // an unreadable meminfo, gives 0 instead of a division by zero.
    const int carga = total > 0 ? static_cast<int>(std::lround((total - livre) * 100.0 / total)) : 0;
    auto bytes = [](double v) { return kdt::FormatFloat("#,##0", v) + " bytes"; };

    SetStrMensagem("Current memory load: " + std::to_string(carga) + "%" +
                   "\nTotal physical memory: " + bytes(total) +
                   "\nTotal available physical memory: " + bytes(livre) +
                   "\nTotal paging file size: " + bytes(total + swapTotal) +
                   "\nTotal available paging file memory: " + bytes(livre + swapLivre) +
                   "\nTotal virtual memory: " + bytes(virtualTotal) +
                   "\nTotal available virtual memory: " + bytes(virtualLivre));
    // Fills in a log name only when the session has none, so a name set earlier is kept.
    if (NomeArquivoLog().empty()) {
        std::string pasta = kdt::ExecutableFolder();
        // Adds the separator only when the folder does not already end in one of either kind.
        if (!pasta.empty() && pasta.back() != '\\' && pasta.back() != '/') pasta += "/";
        SetNomeArquivoLog(pasta + "logmemo.txt");
    }
    SetPctMemoriaUsada(carga);
}

void TAplicacao::LogPrint(const std::string& ErrorMsg) {
    std::lock_guard lock(gLogPrintMutex);
    // Opened for appending at each call, and so closed again after each line. When the file cannot
    // be opened the message is dropped, and the caller is not told.
    std::ofstream out(fs::path(HomeFolder()) / "logprint.txt", std::ios::app);
    if (out) out << kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) << ": " << ErrorMsg << "\n";
}

std::string TAplicacao::VerificaDiretorioWeb() {
    // Company and branch form the last folder: company 1 and branch 2 give "1.2\".
    const std::string empresaRevenda = std::to_string(Empresa()) + "." + std::to_string(Revenda()) + "\\";
    // Folder names are kept with "\" as their separator; here it is "/".
    auto caminho = [](const std::string& texto) { return fs::path(kdt::SubstituiStr(texto, "\\", "/")); };
    // With an error code the file system calls report failure without throwing. The code is not
    // examined, so the name is returned even when a folder could not be made.
    std::error_code ec;
    // From the outermost folder inwards. The parts are joined as they are, so the two configured
    // names must bring their own trailing separators.
    for (const std::string& pasta : {DirArquivosWeb(), DirArquivosWeb() + DirArquivosWebPadrao(),
                                     DirArquivosWeb() + DirArquivosWebPadrao() + empresaRevenda}) {
        const fs::path p = caminho(pasta);
        if (!p.empty() && !fs::is_directory(p, ec)) fs::create_directories(p, ec);
    }
    // Relative to DirArquivosWeb and still written with "\", unlike the paths used on disk above.
    return DirArquivosWebPadrao() + empresaRevenda;
}

}  // namespace dms
