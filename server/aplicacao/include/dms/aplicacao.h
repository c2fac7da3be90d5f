// The parameters of one client session (server, database, company, branch,
// user, client program and their settings) with their accessors, and what
// the desktop program runs on them: the configuration reads, the login-time
// loading and the brand helpers.
//
// Beside it: the run-time property table (dms/aplicacao_properties.h), the
// configuration-read options (dms/config_read_options.h), the web-client
// exchange (dms/mensagem_web.h), message dialogs (dms/mensagem_dialogo.h) and
// the update check (dms/verifica_nova_versao.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <kdt/dates.h>

#include "dms/marca.h"

namespace dms {

// A forward declaration is enough because the options are passed by reference; a caller that
// builds them must include dms/config_read_options.h for the full type.
struct ConfigReadOptions;
// A shared_ptr can hold an incomplete type, since its deleter is fixed where the object is
// created. That lets the two web message types be members without their header being included
// here.
struct TMensagemWebConfirmacao;
struct TMensagemWebPergunta;
// Appears as a const reference parameter of ExecutaSelRegistro, so just the callers that fill one
// need the full definition.
struct TPropriedadesSelResgistro;

// User found by the federated sign-in.
struct TUsuarioAutenticacaoFederada {
    // A default-built value has user 0 and empty texts, so holding this struct is no proof that a
    // user was found; look at the contents first.
    std::int32_t Usuario = 0;
    std::string Login;
    std::string Passwd;
};

// One object stands for one session. Most properties are independent values with a one-line getter
// and setter that neither check nor lock, so consistency between related properties is up to the
// caller, and an object used by several threads needs a lock outside it. The static members are
// different: they are shared by all sessions of the process.
class TAplicacao {
public:
    // The members are first zeroed or emptied by their own initialisers, so whatever this
    // constructor leaves alone has a defined value.
    TAplicacao();
    // Deleting the copy also removes the implicit move, so a session has one identity: pass it by
    // reference or hold it by pointer, as a by-value parameter would not accept an existing one.
    TAplicacao(const TAplicacao&) = delete;
    TAplicacao& operator=(const TAplicacao&) = delete;
    ~TAplicacao();

    // Accessors: Name() reads, SetName(v) writes (one per row of
    // aplicacao_properties.def, which also gives the defaults and the run-time
    // table).
    // Server, database and configuration
    std::string LocalServidor() const { return fLocalServidor; }
    // The string setters take their argument by value and move it in, so a caller that is done
    // with its string can pass std::move and avoid a copy. The getters return copies, which stay
    // valid after a later set.
    void SetLocalServidor(std::string v) { fLocalServidor = std::move(v); }
    std::string BancoDados() const { return fBancoDados; }
    // Stored apart from DataBase; setting one does not fill the other, so code that changes the
    // connection has to look after both.
    void SetBancoDados(std::string v) { fBancoDados = std::move(v); }
    std::string DataBase() const { return fDataBase; }
    void SetDataBase(std::string v) { fDataBase = std::move(v); }
    std::string Espelhado() const { return fEspelhado; }
    void SetEspelhado(std::string v) { fEspelhado = std::move(v); }
    std::string DriverBanco() const { return fDriverBanco; }
    void SetDriverBanco(std::string v) { fDriverBanco = std::move(v); }
    // Starts from the process-wide default password, and the value set here belongs to this
    // session alone.
    std::string SenhadoBanco() const { return fSenhadoBanco; }
    void SetSenhadoBanco(std::string v) { fSenhadoBanco = std::move(v); }
    std::string UsuarioOracle() const { return fUsuarioOracle; }
    void SetUsuarioOracle(std::string v) { fUsuarioOracle = std::move(v); }
    bool UsuarioPadraoFirebird() const { return fUsuarioPadraoFirebird; }
    // For bool and number types std::move is a plain copy; it is there so that the accessors all
    // have the same shape.
    void SetUsuarioPadraoFirebird(bool v) { fUsuarioPadraoFirebird = std::move(v); }
    std::string Porta() const { return fPorta; }
    void SetPorta(std::string v);
    std::string Redirecionador() const { return fRedirecionador; }
    void SetRedirecionador(std::string v) { fRedirecionador = std::move(v); }
    std::int32_t TempoLock() const { return fTempoLock; }
    // The type carries no unit and the setter takes negative numbers as well, so the writer and
    // the reader must agree on both.
    void SetTempoLock(std::int32_t v) { fTempoLock = std::move(v); }
    std::string LoginPadrao() const { return fLoginPadrao; }
    // Default login and password are kept apart from LoginUsuario and sPbSenhaUsuario, the values
    // of the session's user; changing one pair leaves the other as it was.
    void SetLoginPadrao(std::string v) { fLoginPadrao = std::move(v); }
    std::string SenhaPadrao() const { return fSenhaPadrao; }
    void SetSenhaPadrao(std::string v) { fSenhaPadrao = std::move(v); }
    std::string DirAtualizacao() const { return fDirAtualizacao; }
    // The folder from which AbriArqDat goes on to read senhabd.dat and memoria.txt, so it matters
    // before that call gets to its second step.
    void SetDirAtualizacao(std::string v) { fDirAtualizacao = std::move(v); }
    std::string DirAtualizacaoScript() const { return fDirAtualizacaoScript; }
    void SetDirAtualizacaoScript(std::string v) { fDirAtualizacaoScript = std::move(v); }
    std::int32_t PctMaxMemoriaUsada() const { return fPctMaxMemoriaUsada; }
    // A limit and not a measurement: the measured share is PctMemoriaUsada. Values outside 0 to
    // 100 are stored as given.
    void SetPctMaxMemoriaUsada(std::int32_t v) { fPctMaxMemoriaUsada = std::move(v); }
    std::int32_t Idioma() const { return fIdioma; }
    // Filled from a whole number in the connection file; a text that is not whole makes AbriArqDat
    // throw rather than leave a default here.
    void SetIdioma(std::int32_t v) { fIdioma = std::move(v); }
    std::string EditorPadrao() const { return fEditorPadrao; }
    void SetEditorPadrao(std::string v) { fEditorPadrao = std::move(v); }
    std::string NavegadorPadrao() const { return fNavegadorPadrao; }
    void SetNavegadorPadrao(std::string v) { fNavegadorPadrao = std::move(v); }
    std::string ModuloDanfe() const { return fModuloDanfe; }
    void SetModuloDanfe(std::string v) { fModuloDanfe = std::move(v); }
    // A text and not a bool, so the code that tests it must compare with a value; an empty text is
    // a third case beside yes and no.
    std::string Desenvolvimento() const { return fDesenvolvimento; }
    void SetDesenvolvimento(std::string v) { fDesenvolvimento = std::move(v); }
    std::string URLAzure() const { return fURLAzure; }
    void SetURLAzure(std::string v) { fURLAzure = std::move(v); }
    std::string VersaoBD() const { return fVersaoBD; }
    // Versions held as text compare letter by letter, where "10" sorts before "9". Convert them to
    // numbers before asking which is newer.
    void SetVersaoBD(std::string v) { fVersaoBD = std::move(v); }
    std::string ReleaseBD() const { return fReleaseBD; }
    // A separate text beside VersaoBD; nothing here joins the two or keeps them in step.
    void SetReleaseBD(std::string v) { fReleaseBD = std::move(v); }
    std::int32_t VersaoSQLServer() const { return fVersaoSQLServer; }
    void SetVersaoSQLServer(std::int32_t v) { fVersaoSQLServer = std::move(v); }
    // A double cannot hold a number such as 11.2 exactly, so test with < or >= and a margin
    // instead of ==.
    double VersaoOracle() const { return fVersaoOracle; }
    void SetVersaoOracle(double v) { fVersaoOracle = std::move(v); }
    bool MonitorSQLNaAbertura() const { return fMonitorSQLNaAbertura; }
    void SetMonitorSQLNaAbertura(bool v) { fMonitorSQLNaAbertura = std::move(v); }
    std::string Conexao() const { return fConexao; }
    void SetConexao(std::string v) { fConexao = std::move(v); }
    std::string IP() const { return fIP; }
    void SetIP(std::string v) { fIP = std::move(v); }
    std::string Host() const { return fHost; }
    // Host, address and port are three separate values; setting the host does not rewrite Conexao
    // or any other connection text.
    void SetHost(std::string v) { fHost = std::move(v); }
    std::int32_t PosicaoPorta() const { return fPosicaoPorta; }
    // Distinct from Porta: this is a number, while the port itself is kept as text.
    void SetPosicaoPorta(std::int32_t v) { fPosicaoPorta = std::move(v); }
    // Process
    std::int32_t ProcessID() const { return fProcessID; }
    // A signed 32-bit number; an unsigned process number above 2147483647 would come back
    // negative.
    void SetProcessID(std::int32_t v) { fProcessID = std::move(v); }
    double MemoriaUtilizada() const { return fMemoriaUtilizada; }
    // A double, unlike MemoriaPrograma beside it, which stops at 2147483647; a value moved from
    // here to there must fit that range.
    void SetMemoriaUtilizada(double v) { fMemoriaUtilizada = std::move(v); }
    std::int32_t MemoriaPrograma() const { return fMemoriaPrograma; }
    void SetMemoriaPrograma(std::int32_t v) { fMemoriaPrograma = std::move(v); }
    std::int32_t PctMemoriaUsada() const { return fPctMemoriaUsada; }
    // Stored as a whole number, so a share of 79.6 passed as a double arrives as 79: the
    // conversion cuts, it does not round.
    void SetPctMemoriaUsada(std::int32_t v) { fPctMemoriaUsada = std::move(v); }
    std::int32_t LogMinutos() const { return fLogMinutos; }
    void SetLogMinutos(std::int32_t v) { fLogMinutos = std::move(v); }
    std::int32_t TempoMaximo() const { return fTempoMaximo; }
    // A bare number without a unit in its type; LogMinutos names its unit, this one does not, so
    // check the reader before choosing a value.
    void SetTempoMaximo(std::int32_t v) { fTempoMaximo = std::move(v); }
    std::string StrMensagem() const { return fStrMensagem; }
    // Holds one text at a time: a second message set before the first is read replaces it.
    void SetStrMensagem(std::string v) { fStrMensagem = std::move(v); }
    std::string NomeArquivoLog() const { return fNomeArquivoLog; }
    void SetNomeArquivoLog(std::string v) { fNomeArquivoLog = std::move(v); }
    // Company and branch
    std::int32_t Empresa() const { return fEmpresa; }
    // Writes the number alone. Name, tax id, state and brand of the branch keep their former
    // values until they are loaded or set, so follow a change of company with BuscaDadosRevenda or
    // the matching setters.
    void SetEmpresa(std::int32_t v) { fEmpresa = std::move(v); }
    std::string NomeEmpresa() const { return fNomeEmpresa; }
    void SetNomeEmpresa(std::string v) { fNomeEmpresa = std::move(v); }
    std::int32_t Revenda() const { return fRevenda; }
    // Company and branch are two numbers set by two calls; between the calls the object holds a
    // mixed pair, so do not run a query on it there.
    void SetRevenda(std::int32_t v) { fRevenda = std::move(v); }
    std::string RazaoSocial() const { return fRazaoSocial; }
    // Legal name, trade name and footer text are three stored strings; the getters put no fallback
    // in place of an empty one.
    void SetRazaoSocial(std::string v) { fRazaoSocial = std::move(v); }
    std::string NomeFantasia() const { return fNomeFantasia; }
    void SetNomeFantasia(std::string v) { fNomeFantasia = std::move(v); }
    std::string RevendaRodape() const { return fRevendaRodape; }
    void SetRevendaRodape(std::string v) { fRevendaRodape = std::move(v); }
    std::string CNPJ() const { return fCNPJ; }
    // Stored exactly as passed, with or without punctuation, so compare tax ids only after
    // bringing both to one form.
    void SetCNPJ(std::string v) { fCNPJ = std::move(v); }
    std::string UFRevenda() const { return fUFRevenda; }
    // The state of the branch; UF_do_Cliente is the separate value for the customer's, and mixing
    // them up still compiles as both are strings.
    void SetUFRevenda(std::string v) { fUFRevenda = std::move(v); }
    std::string Marca() const { return fMarca; }
    // Not a one-line store like most setters, so change the brand through this call. The text kept
    // here is separate from the TMarca value that Get_Marca returns.
    void SetMarca(std::string v);
    std::string TipoMarca() const { return fTipoMarca; }
    // A plain store, in contrast to SetMarca; set both when the brand changes, since this one does
    // not look at fMarca.
    void SetTipoMarca(std::string v) { fTipoMarca = std::move(v); }
    bool TessalVW() const { return fTessalVW; }
    // Stands outside the one-line pattern too, although it takes a mere bool; inside the class
    // call it rather than assign fTessalVW.
    void SetTessalVW(bool v);
    std::string RevendaMontadora() const { return fRevendaMontadora; }
    void SetRevendaMontadora(std::string v) { fRevendaMontadora = std::move(v); }
    std::int64_t Codigo_do_Cliente() const { return fCodigo_do_Cliente; }
    // Customer codes are 64 bits wide, unlike the 32-bit company and branch numbers; an int
    // variable would lose codes above 2147483647.
    void SetCodigo_do_Cliente(std::int64_t v) { fCodigo_do_Cliente = std::move(v); }
    std::int64_t ClienteRevenda() const { return fClienteRevenda; }
    void SetClienteRevenda(std::int64_t v) { fClienteRevenda = std::move(v); }
    std::int64_t ClienteOSGarantiaFabrica() const { return fClienteOSGarantiaFabrica; }
    // One of three customer codes kept side by side, with Codigo_do_Cliente and ClienteRevenda.
    // They share a type, so the compiler does not notice a wrong choice.
    void SetClienteOSGarantiaFabrica(std::int64_t v) { fClienteOSGarantiaFabrica = std::move(v); }
    std::int32_t QtdHorasDifServidor() const { return fQtdHorasDifServidor; }
    // A signed count of whole hours: -1 stands for one hour behind, and a difference of half an
    // hour cannot be expressed.
    void SetQtdHorasDifServidor(std::int32_t v) { fQtdHorasDifServidor = std::move(v); }
    kdt::TDateTime DataProcessamento() const { return fDataProcessamento; }
    // DataHora puts the time of day on this date when it is called without DataBanco, so a stale
    // value here gives a stale day there.
    void SetDataProcessamento(kdt::TDateTime v) { fDataProcessamento = std::move(v); }
    kdt::TDateTime DataEncerramento() const { return fDataEncerramento; }
    // The setter does not compare this with DataProcessamento, so either date may come first.
    void SetDataEncerramento(kdt::TDateTime v) { fDataEncerramento = std::move(v); }
    bool Homologacao() const { return fHomologacao; }
    void SetHomologacao(bool v) { fHomologacao = std::move(v); }
    std::string DirArquivos() const { return fDirArquivos; }
    void SetDirArquivos(std::string v) { fDirArquivos = std::move(v); }
    std::string DirArquivosWeb() const { return fDirArquivosWeb; }
    // No fallback is built into these getters: an empty web folder is returned empty, even when
    // DirArquivosWebPadrao has a value.
    void SetDirArquivosWeb(std::string v) { fDirArquivosWeb = std::move(v); }
    std::string DirArquivosWebPadrao() const { return fDirArquivosWebPadrao; }
    void SetDirArquivosWebPadrao(std::string v) { fDirArquivosWebPadrao = std::move(v); }
    std::string DirArquivosExportacao() const { return fDirArquivosExportacao; }
    // Apart from the plain folder setters around it, so do not rely on reading back the same text,
    // and avoid assigning fDirArquivosExportacao directly.
    void SetDirArquivosExportacao(std::string v);
    // Tax switches of the branch
    bool Bitributacao() const { return fBitributacao; }
    // The bool switches in this group start as false through their initialisers, so false may also
    // mean that the branch's settings were not loaded yet.
    void SetBitributacao(bool v) { fBitributacao = std::move(v); }
    bool Regime_Pecas_ST() const { return fRegime_Pecas_ST; }
    void SetRegime_Pecas_ST(bool v) { fRegime_Pecas_ST = std::move(v); }
    bool Tributa_IPI_Pecas() const { return fTributa_IPI_Pecas; }
    void SetTributa_IPI_Pecas(bool v) { fTributa_IPI_Pecas = std::move(v); }
    std::string Calcula_ICMRet_Venda_DE() const { return fCalcula_ICMRet_Venda_DE; }
    // A text among bool switches: it can hold more than two answers, and an empty one is neither
    // yes nor no. Compare it with the expected value instead of testing for non-empty.
    void SetCalcula_ICMRet_Venda_DE(std::string v) { fCalcula_ICMRet_Venda_DE = std::move(v); }
    bool Servico_ICMS() const { return fServico_ICMS; }
    void SetServico_ICMS(bool v) { fServico_ICMS = std::move(v); }
    std::string SepararNotasPecasST() const { return fSepararNotasPecasST; }
    // Also a text, for the same reason as the tax switch above; assigning a bool to it does not
    // give "S" or "N".
    void SetSepararNotasPecasST(std::string v) { fSepararNotasPecasST = std::move(v); }
    std::string sPbUsaPISCOFINSVeicUsados() const { return fsPbUsaPISCOFINSVeicUsados; }
    void SetsPbUsaPISCOFINSVeicUsados(std::string v) { fsPbUsaPISCOFINSVeicUsados = std::move(v); }
    bool DownloadDocCnpjRevenda() const { return fDownloadDocCnpjRevenda; }
    void SetDownloadDocCnpjRevenda(bool v) { fDownloadDocCnpjRevenda = std::move(v); }
    std::string UF_do_Cliente() const { return fUF_do_Cliente; }
    void SetUF_do_Cliente(std::string v) { fUF_do_Cliente = std::move(v); }
    // User of the session
    std::int32_t Usuario() const { return fUsuario; }
    // Changes the number alone; login, name, department and limits stay those of the earlier user
    // until they are set as well.
    void SetUsuario(std::int32_t v) { fUsuario = std::move(v); }
    std::string LoginUsuario() const { return fLoginUsuario; }
    // Not a one-line store, unlike SetNomeUsuario; set the login through it so that whatever it
    // does beyond the assignment is kept.
    void SetLoginUsuario(std::string v);
    std::string sPbSenhaUsuario() const { return fsPbSenhaUsuario; }
    // Held as ordinary text and returned as a copy, so keep it out of messages given to LogPrint,
    // which writes them to a file.
    void SetsPbSenhaUsuario(std::string v) { fsPbSenhaUsuario = std::move(v); }
    std::string NomeUsuario() const { return fNomeUsuario; }
    void SetNomeUsuario(std::string v) { fNomeUsuario = std::move(v); }
    std::string StatusUsuario() const { return fStatusUsuario; }
    void SetStatusUsuario(std::string v) { fStatusUsuario = std::move(v); }
    std::string RamalUsuario() const { return fRamalUsuario; }
    void SetRamalUsuario(std::string v) { fRamalUsuario = std::move(v); }
    std::string Modalidade() const { return fModalidade; }
    void SetModalidade(std::string v) { fModalidade = std::move(v); }
    std::int32_t DepartamentoUsuario() const { return fDepartamentoUsuario; }
    // Department, seller, mechanic and manager are separate numbers. Their initialisers give 0, so
    // 0 cannot be told from a value that was not loaded.
    void SetDepartamentoUsuario(std::int32_t v) { fDepartamentoUsuario = std::move(v); }
    std::int32_t VendedorUsuario() const { return fVendedorUsuario; }
    void SetVendedorUsuario(std::int32_t v) { fVendedorUsuario = std::move(v); }
    std::int32_t MecanicoUsuario() const { return fMecanicoUsuario; }
    void SetMecanicoUsuario(std::int32_t v) { fMecanicoUsuario = std::move(v); }
    std::int32_t Gerente() const { return fGerente; }
    void SetGerente(std::int32_t v) { fGerente = std::move(v); }
    std::int32_t GrupoUsu() const { return fGrupoUsu; }
    void SetGrupoUsu(std::int32_t v) { fGrupoUsu = std::move(v); }
    std::int32_t CaixaUsuarioRevenda() const { return fCaixaUsuarioRevenda; }
    // A number, while Caixa further down is a text; they are separate properties and neither
    // setter updates the other.
    void SetCaixaUsuarioRevenda(std::int32_t v) { fCaixaUsuarioRevenda = std::move(v); }
    std::int32_t ImpressoraUsuarioRomaneio() const { return fImpressoraUsuarioRomaneio; }
    void SetImpressoraUsuarioRomaneio(std::int32_t v) { fImpressoraUsuarioRomaneio = std::move(v); }
    double Pct_Usuario() const { return fPct_Usuario; }
    // Percentages are doubles stored as given. Whether 5 percent is written as 5 or 0.05 is not
    // enforced, so follow the code that reads it.
    void SetPct_Usuario(double v) { fPct_Usuario = std::move(v); }
    double Pct_Usuario_MO() const { return fPct_Usuario_MO; }
    void SetPct_Usuario_MO(double v) { fPct_Usuario_MO = std::move(v); }
    double Limite_Credito_Usu() const { return fLimite_Credito_Usu; }
    // A double holds amounts such as 0.10 only approximately; round to cents before an equality
    // test against this limit.
    void SetLimite_Credito_Usu(double v) { fLimite_Credito_Usu = std::move(v); }
    std::int32_t UltimoMenuChamado() const { return fUltimoMenuChamado; }
    void SetUltimoMenuChamado(std::int32_t v) { fUltimoMenuChamado = std::move(v); }
    bool VisualizarOrdemCompra() const { return fVisualizarOrdemCompra; }
    void SetVisualizarOrdemCompra(bool v) { fVisualizarOrdemCompra = std::move(v); }
    bool ConsGerencialPecas() const { return fConsGerencialPecas; }
    void SetConsGerencialPecas(bool v) { fConsGerencialPecas = std::move(v); }
    kdt::TDateTime DtaUltTrocaSenha() const { return fDtaUltTrocaSenha; }
    // A value-initialised date is a date value like any other, with no mark that it was never
    // loaded, so check where it came from before counting days from it.
    void SetDtaUltTrocaSenha(kdt::TDateTime v) { fDtaUltTrocaSenha = std::move(v); }
    bool UsuarioTrocaSenha() const { return fUsuarioTrocaSenha; }
    // This flag and UsuarioSenhaExpirada are independent and may both be true; setting one does
    // not clear the other.
    void SetUsuarioTrocaSenha(bool v) { fUsuarioTrocaSenha = std::move(v); }
    bool UsuarioSenhaExpirada() const { return fUsuarioSenhaExpirada; }
    void SetUsuarioSenhaExpirada(bool v) { fUsuarioSenhaExpirada = std::move(v); }
    // Client program and its session
    std::string Sistema() const { return fSistema; }
    void SetSistema(std::string v) { fSistema = std::move(v); }
    std::int32_t PosicaoForm() const { return fPosicaoForm; }
    void SetPosicaoForm(std::int32_t v) { fPosicaoForm = std::move(v); }
    bool ELoginAutomatico() const { return fELoginAutomatico; }
    // The menu and process texts of the automatic login are stored beside this flag and not tied
    // to it, so they can be filled while it is false.
    void SetELoginAutomatico(bool v) { fELoginAutomatico = std::move(v); }
    std::string MenuLoginAutomatico() const { return fMenuLoginAutomatico; }
    void SetMenuLoginAutomatico(std::string v) { fMenuLoginAutomatico = std::move(v); }
    std::string ProcessoLoginAutomatico() const { return fProcessoLoginAutomatico; }
    void SetProcessoLoginAutomatico(std::string v) { fProcessoLoginAutomatico = std::move(v); }
    bool FecharAposExecucao() const { return fFecharAposExecucao; }
    // A stored wish and nothing more: setting it closes nothing by itself.
    void SetFecharAposExecucao(bool v) { fFecharAposExecucao = std::move(v); }
    bool AbrirMenusWebNoDesktop() const { return fAbrirMenusWebNoDesktop; }
    void SetAbrirMenusWebNoDesktop(bool v) { fAbrirMenusWebNoDesktop = std::move(v); }
    bool MostrarParametrosVW() const { return fMostrarParametrosVW; }
    // These switches per brand are independent bools: nothing keeps two from being true, and
    // SetMarca and SetTipoMarca are separate calls.
    void SetMostrarParametrosVW(bool v) { fMostrarParametrosVW = std::move(v); }
    bool MostrarParametrosQOR() const { return fMostrarParametrosQOR; }
    void SetMostrarParametrosQOR(bool v) { fMostrarParametrosQOR = std::move(v); }
    bool MostrarParametrosZumaro() const { return fMostrarParametrosZumaro; }
    void SetMostrarParametrosZumaro(bool v) { fMostrarParametrosZumaro = std::move(v); }
    bool MostrarParametrosPelmora() const { return fMostrarParametrosPelmora; }
    void SetMostrarParametrosPelmora(bool v) { fMostrarParametrosPelmora = std::move(v); }
    bool MostrarAGCO() const { return fMostrarAGCO; }
    void SetMostrarAGCO(bool v) { fMostrarAGCO = std::move(v); }
    bool Usa_FordSEIS() const { return fUsa_FordSEIS; }
    // Distinct from VerificaFordSEIS, which is a call that returns its own bool; reading this
    // property runs no check.
    void SetUsa_FordSEIS(bool v) { fUsa_FordSEIS = std::move(v); }
    bool IntegraICarros() const { return fIntegraICarros; }
    void SetIntegraICarros(bool v) { fIntegraICarros = std::move(v); }
    bool PodeAtualizarIcone() const { return fPodeAtualizarIcone; }
    void SetPodeAtualizarIcone(bool v) { fPodeAtualizarIcone = std::move(v); }
    std::string sPbMsgTessalWeb() const { return fsPbMsgTessalWeb; }
    void SetsPbMsgTessalWeb(std::string v) { fsPbMsgTessalWeb = std::move(v); }
    // Scheduling and customer contact
    std::string AgendDest() const { return fAgendDest; }
    // Destination, path and extension are three pieces of text; no accessor joins them or adds a
    // separator.
    void SetAgendDest(std::string v) { fAgendDest = std::move(v); }
    std::string AgendCamin() const { return fAgendCamin; }
    void SetAgendCamin(std::string v) { fAgendCamin = std::move(v); }
    std::string Extensao_agendaProc() const { return fExtensao_agendaProc; }
    void SetExtensao_agendaProc(std::string v) { fExtensao_agendaProc = std::move(v); }
    std::int32_t ProcessoAgenda() const { return fProcessoAgenda; }
    void SetProcessoAgenda(std::int32_t v) { fProcessoAgenda = std::move(v); }
    kdt::TDateTime DataLembrar() const { return fDataLembrar; }
    // The reminder and pre-schedule dates each have a tolerance date of their own. The four are
    // set one by one and no order between them is checked.
    void SetDataLembrar(kdt::TDateTime v) { fDataLembrar = std::move(v); }
    kdt::TDateTime DataPreAgendado() const { return fDataPreAgendado; }
    void SetDataPreAgendado(kdt::TDateTime v) { fDataPreAgendado = std::move(v); }
    kdt::TDateTime DataToleranciaPre() const { return fDataToleranciaPre; }
    void SetDataToleranciaPre(kdt::TDateTime v) { fDataToleranciaPre = std::move(v); }
    kdt::TDateTime DataToleranciaLem() const { return fDataToleranciaLem; }
    void SetDataToleranciaLem(kdt::TDateTime v) { fDataToleranciaLem = std::move(v); }
    bool Interesse_Obrigatorio() const { return fInteresse_Obrigatorio; }
    // Required and recorded are two flags: a reader that wants to know whether something is still
    // due has to look at both.
    void SetInteresse_Obrigatorio(bool v) { fInteresse_Obrigatorio = std::move(v); }
    bool Interesse_Gravado() const { return fInteresse_Gravado; }
    void SetInteresse_Gravado(bool v) { fInteresse_Gravado = std::move(v); }
    std::int32_t Nr_Contato() const { return fNr_Contato; }
    void SetNr_Contato(std::int32_t v) { fNr_Contato = std::move(v); }
    std::int32_t SinalizadorGM() const { return fSinalizadorGM; }
    void SetSinalizadorGM(std::int32_t v) { fSinalizadorGM = std::move(v); }
    // Price policies
    double Politica_1() const { return fPolitica_1; }
    // The four policy values pair by number with the four descriptions: Politica_2 belongs with
    // Des_Politica_2. They are set separately, so replace value and description together.
    void SetPolitica_1(double v) { fPolitica_1 = std::move(v); }
    double Politica_2() const { return fPolitica_2; }
    void SetPolitica_2(double v) { fPolitica_2 = std::move(v); }
    double Politica_3() const { return fPolitica_3; }
    void SetPolitica_3(double v) { fPolitica_3 = std::move(v); }
    double Politica_4() const { return fPolitica_4; }
    void SetPolitica_4(double v) { fPolitica_4 = std::move(v); }
    std::string Des_Politica_1() const { return fDes_Politica_1; }
    void SetDes_Politica_1(std::string v) { fDes_Politica_1 = std::move(v); }
    std::string Des_Politica_2() const { return fDes_Politica_2; }
    void SetDes_Politica_2(std::string v) { fDes_Politica_2 = std::move(v); }
    std::string Des_Politica_3() const { return fDes_Politica_3; }
    void SetDes_Politica_3(std::string v) { fDes_Politica_3 = std::move(v); }
    std::string Des_Politica_4() const { return fDes_Politica_4; }
    void SetDes_Politica_4(std::string v) { fDes_Politica_4 = std::move(v); }
    std::int32_t Politica_Atual() const { return fPolitica_Atual; }
    // Accepts any number, though the numbered policies run from 1 to 4; a reader that picks one of
    // them by this number needs a branch for 0 and for anything above 4.
    void SetPolitica_Atual(std::int32_t v) { fPolitica_Atual = std::move(v); }
    bool Usa_Politica_Preco() const { return fUsa_Politica_Preco; }
    // Switching this off leaves the policy values and descriptions in place, so readers must test
    // the flag and not whether a value is filled in.
    void SetUsa_Politica_Preco(bool v) { fUsa_Politica_Preco = std::move(v); }
    std::string Politica_Unica() const { return fPolitica_Unica; }
    void SetPolitica_Unica(std::string v) { fPolitica_Unica = std::move(v); }
    bool Usa_Preco_Pacote() const { return fUsa_Preco_Pacote; }
    // Package price and edition price are separate switches from the policy one; all three can be
    // true at the same time.
    void SetUsa_Preco_Pacote(bool v) { fUsa_Preco_Pacote = std::move(v); }
    bool Usa_Preco_Edicao() const { return fUsa_Preco_Edicao; }
    void SetUsa_Preco_Edicao(bool v) { fUsa_Preco_Edicao = std::move(v); }
    // Managerial information (EIS)
    std::string ArquivoEIS() const { return fArquivoEIS; }
    void SetArquivoEIS(std::string v) { fArquivoEIS = std::move(v); }
    std::string SenhaEIS() const { return fSenhaEIS; }
    void SetSenhaEIS(std::string v) { fSenhaEIS = std::move(v); }
    std::string AnoMesEIS() const { return fAnoMesEIS; }
    // Year and month together as text, besides the numbers AnoEIS and MesEIS. Setting MesEIS to 3
    // does not change this text, so update the three together.
    void SetAnoMesEIS(std::string v) { fAnoMesEIS = std::move(v); }
    std::string EmpresaUsuEIS() const { return fEmpresaUsuEIS; }
    // Text, although its name is close to EmpresaEIS, which is a number. RevendaUsuEIS and
    // RevendaEIS differ in the same way.
    void SetEmpresaUsuEIS(std::string v) { fEmpresaUsuEIS = std::move(v); }
    std::string RevendaUsuEIS() const { return fRevendaUsuEIS; }
    void SetRevendaUsuEIS(std::string v) { fRevendaUsuEIS = std::move(v); }
    std::string ModuloEIS() const { return fModuloEIS; }
    // Differs from ModulosEIS by one letter and shares its type, so a mix-up compiles; check the
    // name when changing either.
    void SetModuloEIS(std::string v) { fModuloEIS = std::move(v); }
    std::string ModulosEIS() const { return fModulosEIS; }
    void SetModulosEIS(std::string v) { fModulosEIS = std::move(v); }
    std::string VersaoEIS() const { return fVersaoEIS; }
    void SetVersaoEIS(std::string v) { fVersaoEIS = std::move(v); }
    std::string EmpRevAutoEIS() const { return fEmpRevAutoEIS; }
    void SetEmpRevAutoEIS(std::string v) { fEmpRevAutoEIS = std::move(v); }
    bool OcultoEIS() const { return fOcultoEIS; }
    // Decides where messages go before the caller's own choice counts: while it is true they end
    // up in logeis.txt even if pVeskDMS asked for them back in pMensagem.
    void SetOcultoEIS(bool v) { fOcultoEIS = std::move(v); }
    bool LogadoEIS() const { return fLogadoEIS; }
    void SetLogadoEIS(bool v) { fLogadoEIS = std::move(v); }
    bool ModificadoEIS() const { return fModificadoEIS; }
    // Has to be set by the code that makes a change; the other EIS setters do not touch it.
    void SetModificadoEIS(bool v) { fModificadoEIS = std::move(v); }
    bool AtualizacaoDiretaEIS() const { return fAtualizacaoDiretaEIS; }
    void SetAtualizacaoDiretaEIS(bool v) { fAtualizacaoDiretaEIS = std::move(v); }
    std::int32_t EmpresaEIS() const { return fEmpresaEIS; }
    // Independent of Empresa: the EIS company may differ from the session's, and SetEmpresa does
    // not bring the two back together.
    void SetEmpresaEIS(std::int32_t v) { fEmpresaEIS = std::move(v); }
    std::int32_t RevendaEIS() const { return fRevendaEIS; }
    void SetRevendaEIS(std::int32_t v) { fRevendaEIS = std::move(v); }
    std::int32_t MesEIS() const { return fMesEIS; }
    // The number is not checked against 1 to 12, so validate it before it is used to build a date
    // or AnoMesEIS.
    void SetMesEIS(std::int32_t v) { fMesEIS = std::move(v); }
    std::int32_t AnoEIS() const { return fAnoEIS; }
    void SetAnoEIS(std::int32_t v) { fAnoEIS = std::move(v); }
    bool ConsideraMovCCustoEIS() const { return fConsideraMovCCustoEIS; }
    void SetConsideraMovCCustoEIS(bool v) { fConsideraMovCCustoEIS = std::move(v); }
    // Maker's web API and federated sign-in
    std::string APIVeskDMS() const;
    // The setter is a plain store while the getter is not a one-line read, so do not expect to
    // read back exactly what was set; inside the class choose knowingly between APIVeskDMS() and
    // fAPIVeskDMS.
    void SetAPIVeskDMS(std::string v) { fAPIVeskDMS = std::move(v); }
    std::string URL_API_VESK() const { return fURL_API_VESK; }
    // One of three separate texts, with APIVeskDMS and URLVeskDMS; the setters do not derive one
    // from another.
    void SetURL_API_VESK(std::string v) { fURL_API_VESK = std::move(v); }
    bool AutenticaVeskDMS() const { return fAutenticaVeskDMS; }
    void SetAutenticaVeskDMS(bool v) { fAutenticaVeskDMS = std::move(v); }
    std::string URLVeskDMS() const { return fURLVeskDMS; }
    void SetURLVeskDMS(std::string v) { fURLVeskDMS = std::move(v); }
    bool UtilizaAutenticacaoFederada() const { return fUtilizaAutenticacaoFederada; }
    // Turning this on does not fill the tenant, application, scope and callback values, so they
    // have to be in place before a sign-in uses them.
    void SetUtilizaAutenticacaoFederada(bool v) { fUtilizaAutenticacaoFederada = std::move(v); }
    std::string Tenand_id() const { return fTenand_id; }
    // Tenand_id is the spelling used throughout, for the field as well; search for it in that
    // form.
    void SetTenand_id(std::string v) { fTenand_id = std::move(v); }
    std::string Application_id() const { return fApplication_id; }
    void SetApplication_id(std::string v) { fApplication_id = std::move(v); }
    std::string scopo() const { return fscopo; }
    void Setscopo(std::string v) { fscopo = std::move(v); }
    std::string Url_Callback_Desktop() const { return fUrl_Callback_Desktop; }
    // The desktop and web callbacks are two values, and the getters do not choose by client: the
    // caller asks for the one that fits.
    void SetUrl_Callback_Desktop(std::string v) { fUrl_Callback_Desktop = std::move(v); }
    std::string Url_Callback_Web() const { return fUrl_Callback_Web; }
    void SetUrl_Callback_Web(std::string v) { fUrl_Callback_Web = std::move(v); }
    // Electronic invoices (NF-e, NFC-e, SAT)
    std::int32_t NfeAmbiente() const { return fNfeAmbiente; }
    // A number with no set of allowed values in its type; an initialiser of 0 is what a reader
    // finds before anything was loaded.
    void SetNfeAmbiente(std::int32_t v) { fNfeAmbiente = std::move(v); }
    std::int32_t NfeCodigoUf() const { return fNfeCodigoUf; }
    void SetNfeCodigoUf(std::int32_t v) { fNfeCodigoUf = std::move(v); }
    std::string NfeTipoUtilizacao() const { return fNfeTipoUtilizacao; }
    void SetNfeTipoUtilizacao(std::string v) { fNfeTipoUtilizacao = std::move(v); }
    std::string NfeCertificado() const { return fNfeCertificado; }
    void SetNfeCertificado(std::string v) { fNfeCertificado = std::move(v); }
    std::string PathCertificado() const { return fPathCertificado; }
    // The certificate's path, its password and NfeCertificado are three texts; replacing the file
    // without its password leaves a pair that does not match.
    void SetPathCertificado(std::string v) { fPathCertificado = std::move(v); }
    std::string PasswordCertificado() const { return fPasswordCertificado; }
    void SetPasswordCertificado(std::string v) { fPasswordCertificado = std::move(v); }
    std::string PathSchemaNfe() const { return fPathSchemaNfe; }
    void SetPathSchemaNfe(std::string v) { fPathSchemaNfe = std::move(v); }
    std::string PathNfeEmitida() const { return fPathNfeEmitida; }
    // Stored as passed, without a check that the folder exists and without a trailing separator
    // being added.
    void SetPathNfeEmitida(std::string v) { fPathNfeEmitida = std::move(v); }
    std::string WsIntegracaoNfe() const { return fWsIntegracaoNfe; }
    void SetWsIntegracaoNfe(std::string v) { fWsIntegracaoNfe = std::move(v); }
    std::string UrlQexClient() const { return fUrlQexClient; }
    void SetUrlQexClient(std::string v) { fUrlQexClient = std::move(v); }
    std::string VersaoNfeOrigem() const { return fVersaoNfeOrigem; }
    // Version texts do not compare as numbers: "10.00" sorts before "4.00". The SVC version is
    // separate, so raise both when both services move.
    void SetVersaoNfeOrigem(std::string v) { fVersaoNfeOrigem = std::move(v); }
    std::string VersaoNfeSVC() const { return fVersaoNfeSVC; }
    void SetVersaoNfeSVC(std::string v) { fVersaoNfeSVC = std::move(v); }
    std::string SincroniaNfeOrigem() const { return fSincroniaNfeOrigem; }
    void SetSincroniaNfeOrigem(std::string v) { fSincroniaNfeOrigem = std::move(v); }
    std::string SincroniaNfeSVC() const { return fSincroniaNfeSVC; }
    void SetSincroniaNfeSVC(std::string v) { fSincroniaNfeSVC = std::move(v); }
    std::string TipoContingenciaNFe() const { return fTipoContingenciaNFe; }
    // This and TipoContingenciaSVC are separate texts; choosing one does not switch which group of
    // addresses the getters return.
    void SetTipoContingenciaNFe(std::string v) { fTipoContingenciaNFe = std::move(v); }
    std::string TipoContingenciaSVC() const { return fTipoContingenciaSVC; }
    void SetTipoContingenciaSVC(std::string v) { fTipoContingenciaSVC = std::move(v); }
    std::string WsRecepcaoDpec() const { return fWsRecepcaoDpec; }
    void SetWsRecepcaoDpec(std::string v) { fWsRecepcaoDpec = std::move(v); }
    std::string WsNfeRecepcao() const { return fWsNfeRecepcao; }
    // Eight of these service addresses have a counterpart ending in SVC, from Recepcao to
    // CartaCorrecao. The getters do not switch between the groups, so the caller must pick the
    // address that fits the mode in use.
    void SetWsNfeRecepcao(std::string v) { fWsNfeRecepcao = std::move(v); }
    std::string WsNfeRetRecepcao() const { return fWsNfeRetRecepcao; }
    void SetWsNfeRetRecepcao(std::string v) { fWsNfeRetRecepcao = std::move(v); }
    std::string WsNfeCancelamento() const { return fWsNfeCancelamento; }
    void SetWsNfeCancelamento(std::string v) { fWsNfeCancelamento = std::move(v); }
    std::string WsNfeInutilizacao() const { return fWsNfeInutilizacao; }
    void SetWsNfeInutilizacao(std::string v) { fWsNfeInutilizacao = std::move(v); }
    std::string WsNfeConsultaProtocolo() const { return fWsNfeConsultaProtocolo; }
    void SetWsNfeConsultaProtocolo(std::string v) { fWsNfeConsultaProtocolo = std::move(v); }
    std::string WsNfeStatusServico() const { return fWsNfeStatusServico; }
    void SetWsNfeStatusServico(std::string v) { fWsNfeStatusServico = std::move(v); }
    std::string WsNfeEvento() const { return fWsNfeEvento; }
    void SetWsNfeEvento(std::string v) { fWsNfeEvento = std::move(v); }
    std::string WsNfeCartaCorrecao() const { return fWsNfeCartaCorrecao; }
    void SetWsNfeCartaCorrecao(std::string v) { fWsNfeCartaCorrecao = std::move(v); }
    std::string WsNfeManifestoDest() const { return fWsNfeManifestoDest; }
    // This address and the two Distribuicao ones have no SVC counterpart, so code that selects by
    // mode must handle them apart.
    void SetWsNfeManifestoDest(std::string v) { fWsNfeManifestoDest = std::move(v); }
    std::string WsNfeDistribuicaoDFe() const { return fWsNfeDistribuicaoDFe; }
    void SetWsNfeDistribuicaoDFe(std::string v) { fWsNfeDistribuicaoDFe = std::move(v); }
    std::string WsNfeDistribuicaoCTe() const { return fWsNfeDistribuicaoCTe; }
    void SetWsNfeDistribuicaoCTe(std::string v) { fWsNfeDistribuicaoCTe = std::move(v); }
    std::string WsNfeRecepcaoSVC() const { return fWsNfeRecepcaoSVC; }
    // Start of the second group of addresses. An empty entry is returned empty and does not fall
    // back to the normal service, so test for it before connecting.
    void SetWsNfeRecepcaoSVC(std::string v) { fWsNfeRecepcaoSVC = std::move(v); }
    std::string WsNfeRetRecepcaoSVC() const { return fWsNfeRetRecepcaoSVC; }
    void SetWsNfeRetRecepcaoSVC(std::string v) { fWsNfeRetRecepcaoSVC = std::move(v); }
    std::string WsNfeCancelamentoSVC() const { return fWsNfeCancelamentoSVC; }
    void SetWsNfeCancelamentoSVC(std::string v) { fWsNfeCancelamentoSVC = std::move(v); }
    std::string WsNfeInutilizacaoSVC() const { return fWsNfeInutilizacaoSVC; }
    void SetWsNfeInutilizacaoSVC(std::string v) { fWsNfeInutilizacaoSVC = std::move(v); }
    std::string WsNfeConsultaProtocoloSVC() const { return fWsNfeConsultaProtocoloSVC; }
    void SetWsNfeConsultaProtocoloSVC(std::string v) { fWsNfeConsultaProtocoloSVC = std::move(v); }
    std::string WsNfeStatusServicoSVC() const { return fWsNfeStatusServicoSVC; }
    void SetWsNfeStatusServicoSVC(std::string v) { fWsNfeStatusServicoSVC = std::move(v); }
    std::string WsNfeEventoSVC() const { return fWsNfeEventoSVC; }
    void SetWsNfeEventoSVC(std::string v) { fWsNfeEventoSVC = std::move(v); }
    std::string WsNfeCartaCorrecaoSVC() const { return fWsNfeCartaCorrecaoSVC; }
    void SetWsNfeCartaCorrecaoSVC(std::string v) { fWsNfeCartaCorrecaoSVC = std::move(v); }
    bool UsaNFCe() const { return fUsaNFCe; }
    // Says that NFC-e is in use; the contingency state is the separate flag below, which can be
    // true even while this one is false.
    void SetUsaNFCe(bool v) { fUsaNFCe = std::move(v); }
    bool bPbEmiteNFCeContingencia() const { return fbPbEmiteNFCeContingencia; }
    void SetbPbEmiteNFCeContingencia(bool v) { fbPbEmiteNFCeContingencia = std::move(v); }
    std::int32_t SistemaSAT() const { return fSistemaSAT; }
    // A number rather than a yes or no, so test for the value that is meant instead of relying on
    // non-zero.
    void SetSistemaSAT(std::int32_t v) { fSistemaSAT = std::move(v); }
    std::string DiretorioTxtContigencia() const { return fDiretorioTxtContigencia; }
    // The name is spelled Contigencia here and Contingencia in other properties; a search for one
    // form misses the other.
    void SetDiretorioTxtContigencia(std::string v) { fDiretorioTxtContigencia = std::move(v); }
    std::int32_t Tempo_Espera_NFe() const { return fTempo_Espera_NFe; }
    void SetTempo_Espera_NFe(std::int32_t v) { fTempo_Espera_NFe = std::move(v); }
    // Point of sale, fiscal printer, card payments and Bloco X
    std::string Caixa() const { return fCaixa; }
    // A text beside the numeric CaixaUsuarioRevenda and iPbCodPdv; converting between them is left
    // to the caller.
    void SetCaixa(std::string v) { fCaixa = std::move(v); }
    std::string ControlaECF_SC() const { return fControlaECF_SC; }
    void SetControlaECF_SC(std::string v) { fControlaECF_SC = std::move(v); }
    std::string BancoPadrao() const { return fBancoPadrao; }
    void SetBancoPadrao(std::string v) { fBancoPadrao = std::move(v); }
    std::string Mensagem_Cupom() const { return fMensagem_Cupom; }
    // Keeps line breaks and length as given: no limit of a printer's line width is applied here.
    void SetMensagem_Cupom(std::string v) { fMensagem_Cupom = std::move(v); }
    std::string TextoNFiscal() const { return fTextoNFiscal; }
    void SetTextoNFiscal(std::string v) { fTextoNFiscal = std::move(v); }
    std::string DiretorioCupomRemoto() const { return fDiretorioCupomRemoto; }
    void SetDiretorioCupomRemoto(std::string v) { fDiretorioCupomRemoto = std::move(v); }
    std::string DiretorioRetornoTxt() const { return fDiretorioRetornoTxt; }
    void SetDiretorioRetornoTxt(std::string v) { fDiretorioRetornoTxt = std::move(v); }
    std::string DiretorioReqHiperCard() const { return fDiretorioReqHiperCard; }
    // Request and response folders come in pairs, here and for the GP, TB and SW names. They are
    // set one at a time, so a change of place needs both calls, or requests and answers end up
    // apart.
    void SetDiretorioReqHiperCard(std::string v) { fDiretorioReqHiperCard = std::move(v); }
    std::string DiretorioRespHiperCard() const { return fDiretorioRespHiperCard; }
    void SetDiretorioRespHiperCard(std::string v) { fDiretorioRespHiperCard = std::move(v); }
    std::string DiretorioReqGP() const { return fDiretorioReqGP; }
    void SetDiretorioReqGP(std::string v) { fDiretorioReqGP = std::move(v); }
    std::string DiretorioRespGP() const { return fDiretorioRespGP; }
    void SetDiretorioRespGP(std::string v) { fDiretorioRespGP = std::move(v); }
    std::string DiretorioReqTB() const { return fDiretorioReqTB; }
    void SetDiretorioReqTB(std::string v) { fDiretorioReqTB = std::move(v); }
    std::string DiretorioRespTB() const { return fDiretorioRespTB; }
    void SetDiretorioRespTB(std::string v) { fDiretorioRespTB = std::move(v); }
    std::string DiretorioReqSW() const { return fDiretorioReqSW; }
    void SetDiretorioReqSW(std::string v) { fDiretorioReqSW = std::move(v); }
    std::string DiretorioRespSW() const { return fDiretorioRespSW; }
    void SetDiretorioRespSW(std::string v) { fDiretorioRespSW = std::move(v); }
    std::string DiretorioBKP() const { return fDiretorioBKP; }
    void SetDiretorioBKP(std::string v) { fDiretorioBKP = std::move(v); }
    std::string DiretorioXMLCupom() const { return fDiretorioXMLCupom; }
    void SetDiretorioXMLCupom(std::string v) { fDiretorioXMLCupom = std::move(v); }
    std::string sPbDirCupons() const { return fsPbDirCupons; }
    // Unlike the Diretorio properties, the name begins with sPb and the field with fsPb; the
    // pattern of an f before the property name still holds.
    void SetsPbDirCupons(std::string v) { fsPbDirCupons = std::move(v); }
    std::string sPbNroLaudoPAFECF() const { return fsPbNroLaudoPAFECF; }
    void SetsPbNroLaudoPAFECF(std::string v) { fsPbNroLaudoPAFECF = std::move(v); }
    std::string sPbCodigoMD5() const { return fsPbCodigoMD5; }
    void SetsPbCodigoMD5(std::string v) { fsPbCodigoMD5 = std::move(v); }
    std::string sPbContatoUltimoCupom() const { return fsPbContatoUltimoCupom; }
    // First of eight texts about the last coupon. No single call replaces or clears them, so
    // record a new coupon by writing the whole group, or parts of the former one remain.
    void SetsPbContatoUltimoCupom(std::string v) { fsPbContatoUltimoCupom = std::move(v); }
    std::string sPbNroUltimoCupom() const { return fsPbNroUltimoCupom; }
    void SetsPbNroUltimoCupom(std::string v) { fsPbNroUltimoCupom = std::move(v); }
    std::string sPbTipoTranUltimoCupom() const { return fsPbTipoTranUltimoCupom; }
    void SetsPbTipoTranUltimoCupom(std::string v) { fsPbTipoTranUltimoCupom = std::move(v); }
    std::string sPbTipoOSUltimoCupom() const { return fsPbTipoOSUltimoCupom; }
    void SetsPbTipoOSUltimoCupom(std::string v) { fsPbTipoOSUltimoCupom = std::move(v); }
    std::string sPbOrigemUltimoCupom() const { return fsPbOrigemUltimoCupom; }
    void SetsPbOrigemUltimoCupom(std::string v) { fsPbOrigemUltimoCupom = std::move(v); }
    std::string sPbFatOperacaoUltimoCupom() const { return fsPbFatOperacaoUltimoCupom; }
    void SetsPbFatOperacaoUltimoCupom(std::string v) { fsPbFatOperacaoUltimoCupom = std::move(v); }
    std::string sPbTipoNFOSUltimoCupom() const { return fsPbTipoNFOSUltimoCupom; }
    void SetsPbTipoNFOSUltimoCupom(std::string v) { fsPbTipoNFOSUltimoCupom = std::move(v); }
    std::string sPbOperacaoUltimoCupom() const { return fsPbOperacaoUltimoCupom; }
    void SetsPbOperacaoUltimoCupom(std::string v) { fsPbOperacaoUltimoCupom = std::move(v); }
    std::string sPbGerarCupomFiscal() const { return fsPbGerarCupomFiscal; }
    void SetsPbGerarCupomFiscal(std::string v) { fsPbGerarCupomFiscal = std::move(v); }
    std::string sPbCupomEmitidoOK() const { return fsPbCupomEmitidoOK; }
    // The outcome is a text and not a bool, and it keeps its last value; clear it before a new
    // coupon so that an old success is not taken for the new one.
    void SetsPbCupomEmitidoOK(std::string v) { fsPbCupomEmitidoOK = std::move(v); }
    std::string sPbNroImpressoraFiscal() const { return fsPbNroImpressoraFiscal; }
    // The printer's number, serial number and model are texts here, apart from the numeric
    // Impressora, and changing that number does not refresh them.
    void SetsPbNroImpressoraFiscal(std::string v) { fsPbNroImpressoraFiscal = std::move(v); }
    std::string sPbNroSerieImpressoraFiscal() const { return fsPbNroSerieImpressoraFiscal; }
    void SetsPbNroSerieImpressoraFiscal(std::string v) { fsPbNroSerieImpressoraFiscal = std::move(v); }
    std::string sPbModeloImpressoraFiscal() const { return fsPbModeloImpressoraFiscal; }
    void SetsPbModeloImpressoraFiscal(std::string v) { fsPbModeloImpressoraFiscal = std::move(v); }
    std::string spbNomeArqReq9Anexo10() const { return fspbNomeArqReq9Anexo10; }
    // Written with a small b (spb), unlike sPbNomeArqCriptografado below; names are
    // case-sensitive, so both forms must be kept as they are.
    void SetspbNomeArqReq9Anexo10(std::string v) { fspbNomeArqReq9Anexo10 = std::move(v); }
    std::string sPbNomeArqCriptografado() const { return fsPbNomeArqCriptografado; }
    void SetsPbNomeArqCriptografado(std::string v) { fsPbNomeArqCriptografado = std::move(v); }
    std::string sPbContatoPV() const { return fsPbContatoPV; }
    void SetsPbContatoPV(std::string v) { fsPbContatoPV = std::move(v); }
    std::string sPbNumeroOrcamentoPV() const { return fsPbNumeroOrcamentoPV; }
    void SetsPbNumeroOrcamentoPV(std::string v) { fsPbNumeroOrcamentoPV = std::move(v); }
    std::string sPbNomeArquivoCupom() const { return fsPbNomeArquivoCupom; }
    void SetsPbNomeArquivoCupom(std::string v) { fsPbNomeArquivoCupom = std::move(v); }
    std::string sPbMensagemRegEsp() const { return fsPbMensagemRegEsp; }
    void SetsPbMensagemRegEsp(std::string v) { fsPbMensagemRegEsp = std::move(v); }
    std::string spbChavePublica() const { return fspbChavePublica; }
    // Key texts are stored without a check of their format or of whether public and private key
    // belong together.
    void SetspbChavePublica(std::string v) { fspbChavePublica = std::move(v); }
    std::string sPbChavePrivada() const { return fsPbChavePrivada; }
    void SetsPbChavePrivada(std::string v) { fsPbChavePrivada = std::move(v); }
    std::string VeskTefPasta() const { return fVeskTefPasta; }
    void SetVeskTefPasta(std::string v) { fVeskTefPasta = std::move(v); }
    std::string VeskTefPastaReq() const { return fVeskTefPastaReq; }
    void SetVeskTefPastaReq(std::string v) { fVeskTefPastaReq = std::move(v); }
    std::string PastaArquivosBlocoX() const { return fPastaArquivosBlocoX; }
    // The folder for Bloco X, the one for stock and the one for logs are three values; the latter
    // two are not derived from this one.
    void SetPastaArquivosBlocoX(std::string v) { fPastaArquivosBlocoX = std::move(v); }
    std::string PastaArquivosBlocoXEstoq() const { return fPastaArquivosBlocoXEstoq; }
    void SetPastaArquivosBlocoXEstoq(std::string v) { fPastaArquivosBlocoXEstoq = std::move(v); }
    std::string PastaArquivosBlocoXLog() const { return fPastaArquivosBlocoXLog; }
    void SetPastaArquivosBlocoXLog(std::string v) { fPastaArquivosBlocoXLog = std::move(v); }
    bool UsaPAFECF() const { return fUsaPAFECF; }
    // UsaPAFECF, bPbEhPafECF and Usa_ECF are three flags of their own; none of the setters implies
    // another.
    void SetUsaPAFECF(bool v) { fUsaPAFECF = std::move(v); }
    bool bPbEhPafECF() const { return fbPbEhPafECF; }
    void SetbPbEhPafECF(bool v) { fbPbEhPafECF = std::move(v); }
    bool bPbUsaTEF() const { return fbPbUsaTEF; }
    // Independent of HomologTEF and UsaVeskTef, so turning this off leaves those two as they were.
    void SetbPbUsaTEF(bool v) { fbPbUsaTEF = std::move(v); }
    bool bPbUsouUsaComprovanteNaoFiscalVinculado() const { return fbPbUsouUsaComprovanteNaoFiscalVinculado; }
    void SetbPbUsouUsaComprovanteNaoFiscalVinculado(bool v) { fbPbUsouUsaComprovanteNaoFiscalVinculado = std::move(v); }
    bool HomologTEF() const { return fHomologTEF; }
    void SetHomologTEF(bool v) { fHomologTEF = std::move(v); }
    bool EntraFrenteCaixa() const { return fEntraFrenteCaixa; }
    void SetEntraFrenteCaixa(bool v) { fEntraFrenteCaixa = std::move(v); }
    bool EmiteCupomConcomitante() const { return fEmiteCupomConcomitante; }
    // Not the same as ehCupomConcomitante, which begins with a small e and is stored in
    // fehCupomConcomitante; check which of the two a condition needs.
    void SetEmiteCupomConcomitante(bool v) { fEmiteCupomConcomitante = std::move(v); }
    bool EhEmissaoPreVendaRedZ() const { return fEhEmissaoPreVendaRedZ; }
    void SetEhEmissaoPreVendaRedZ(bool v) { fEhEmissaoPreVendaRedZ = std::move(v); }
    bool ehCupomConcomitante() const { return fehCupomConcomitante; }
    void SetehCupomConcomitante(bool v) { fehCupomConcomitante = std::move(v); }
    bool EhPreVenda() const { return fEhPreVenda; }
    void SetEhPreVenda(bool v) { fEhPreVenda = std::move(v); }
    bool EhNFJaEmitida() const { return fEhNFJaEmitida; }
    void SetEhNFJaEmitida(bool v) { fEhNFJaEmitida = std::move(v); }
    bool CondFinanc() const { return fCondFinanc; }
    // The four Cond flags can all be true at once. Code that marks one payment condition has to
    // clear the others itself if just one may hold.
    void SetCondFinanc(bool v) { fCondFinanc = std::move(v); }
    bool CondFatur() const { return fCondFatur; }
    void SetCondFatur(bool v) { fCondFatur = std::move(v); }
    bool CondChequePre() const { return fCondChequePre; }
    void SetCondChequePre(bool v) { fCondChequePre = std::move(v); }
    bool CondCartao() const { return fCondCartao; }
    void SetCondCartao(bool v) { fCondCartao = std::move(v); }
    bool Cod_Item() const { return fCod_Item; }
    // A bool despite its name: any non-zero number assigned to it becomes true, so an item's code
    // cannot be kept here.
    void SetCod_Item(bool v) { fCod_Item = std::move(v); }
    bool Chama_Bloqueto() const { return fChama_Bloqueto; }
    void SetChama_Bloqueto(bool v) { fChama_Bloqueto = std::move(v); }
    bool Hiper_Card() const { return fHiper_Card; }
    void SetHiper_Card(bool v) { fHiper_Card = std::move(v); }
    bool Rede_Padrao() const { return fRede_Padrao; }
    void SetRede_Padrao(bool v) { fRede_Padrao = std::move(v); }
    bool Tec_Ban() const { return fTec_Ban; }
    void SetTec_Ban(bool v) { fTec_Ban = std::move(v); }
    bool Usa_ECF() const { return fUsa_ECF; }
    void SetUsa_ECF(bool v) { fUsa_ECF = std::move(v); }
    bool Emitir_2Via_Cupom() const { return fEmitir_2Via_Cupom; }
    void SetEmitir_2Via_Cupom(bool v) { fEmitir_2Via_Cupom = std::move(v); }
    bool bPbInformaMotivoRenegociacao() const { return fbPbInformaMotivoRenegociacao; }
    void SetbPbInformaMotivoRenegociacao(bool v) { fbPbInformaMotivoRenegociacao = std::move(v); }
    bool bPbInformalOTE() const { return fbPbInformalOTE; }
    void SetbPbInformalOTE(bool v) { fbPbInformalOTE = std::move(v); }
    bool bPbDedicado() const { return fbPbDedicado; }
    // bPbDedicado, bPbDedicadoSW and bPbDiscado are not exclusive; a reader that tests them in
    // turn gives the first one precedence.
    void SetbPbDedicado(bool v) { fbPbDedicado = std::move(v); }
    bool bPbDedicadoSW() const { return fbPbDedicadoSW; }
    void SetbPbDedicadoSW(bool v) { fbPbDedicadoSW = std::move(v); }
    bool bPbDiscado() const { return fbPbDiscado; }
    void SetbPbDiscado(bool v) { fbPbDiscado = std::move(v); }
    bool bPbConsultaCheque() const { return fbPbConsultaCheque; }
    void SetbPbConsultaCheque(bool v) { fbPbConsultaCheque = std::move(v); }
    bool ImprimirDireto() const { return fImprimirDireto; }
    void SetImprimirDireto(bool v) { fImprimirDireto = std::move(v); }
    bool UsaVeskTef() const { return fUsaVeskTef; }
    void SetUsaVeskTef(bool v) { fUsaVeskTef = std::move(v); }
    std::int32_t Impressora() const { return fImpressora; }
    void SetImpressora(std::int32_t v) { fImpressora = std::move(v); }
    std::int32_t PortaECF() const { return fPortaECF; }
    void SetPortaECF(std::int32_t v) { fPortaECF = std::move(v); }
    std::int32_t Qtd_cupons_TEF() const { return fQtd_cupons_TEF; }
    void SetQtd_cupons_TEF(std::int32_t v) { fQtd_cupons_TEF = std::move(v); }
    std::int32_t Tempo_Atualizacao() const { return fTempo_Atualizacao; }
    // Neither this nor Tempo_Nota names its unit, and a zero or negative number is stored like any
    // other, so guard against both before using it for a timer.
    void SetTempo_Atualizacao(std::int32_t v) { fTempo_Atualizacao = std::move(v); }
    std::int32_t Tempo_Nota() const { return fTempo_Nota; }
    void SetTempo_Nota(std::int32_t v) { fTempo_Nota = std::move(v); }
    std::int32_t NroPreVenda() const { return fNroPreVenda; }
    // The number stands apart from the EhPreVenda flag: it can keep an earlier pre-sale's number
    // after the flag went back to false.
    void SetNroPreVenda(std::int32_t v) { fNroPreVenda = std::move(v); }
    std::int32_t iPbCodPdv() const { return fiPbCodPdv; }
    void SetiPbCodPdv(std::int32_t v) { fiPbCodPdv = std::move(v); }
    std::int32_t iPbUltTEFVinc() const { return fiPbUltTEFVinc; }
    void SetiPbUltTEFVinc(std::int32_t v) { fiPbUltTEFVinc = std::move(v); }
    std::int32_t CodigoPDVQRVesk() const { return fCodigoPDVQRVesk; }
    void SetCodigoPDVQRVesk(std::int32_t v) { fCodigoPDVQRVesk = std::move(v); }
    double dPbUltimoVlrNaoFiscal() const { return fdPbUltimoVlrNaoFiscal; }
    // Sums of doubles drift: 0.1 + 0.2 is not equal to 0.3. Round to cents before comparing or
    // printing this amount.
    void SetdPbUltimoVlrNaoFiscal(double v) { fdPbUltimoVlrNaoFiscal = std::move(v); }
    // Outside systems
    std::string UsuarioGWM() const { return fUsuarioGWM; }
    // User and password of the outside system are set by two calls; change them together so that
    // no request goes out with a mixed pair.
    void SetUsuarioGWM(std::string v) { fUsuarioGWM = std::move(v); }
    std::string SenhaGWM() const { return fSenhaGWM; }
    void SetSenhaGWM(std::string v) { fSenhaGWM = std::move(v); }

    // --- other members -------------------------------------------------
    const std::vector<std::string>& MarcaCherry() const { return fMarcaCherry; }
    const std::vector<std::string>& MarcaHyundai() const { return fMarcaHyundai; }

    // Returns a copy of all three values, so changing the result has no effect on the session
    // until it is passed to the setter.
    TUsuarioAutenticacaoFederada UsuarioAutenticacaoFederada() const { return fUsuarioAutenticacaoFederada; }
    void SetUsuarioAutenticacaoFederada(TUsuarioAutenticacaoFederada v) { fUsuarioAutenticacaoFederada = std::move(v); }

    // Conversation with a web client (not served).
    std::string MensagemWebService() const { return fMensagemWebService; }
    // Web conversation values live in their own members rather than among the properties above,
    // and this text is replaced as a whole by each set.
    void SetMensagemWebService(std::string v) { fMensagemWebService = std::move(v); }
    bool AguardandoCallback() const { return fAguardandoCallback; }
    // A plain flag with no lock or wake-up: setting it rouses no waiting code, which has to look
    // at it again by itself.
    void SetAguardandoCallback(bool v) { fAguardandoCallback = v; }
    std::string RetornoCallback() const { return fRetornoCallback; }
    // VerificaCallBack keeps waiting while this text is not empty, so emptying it is what ends the
    // wait before the last step.
    void SetRetornoCallback(std::string v) { fRetornoCallback = std::move(v); }
    std::int32_t PilhaCallback() const { return fPilhaCallback; }
    // Assigned as given: the class offers no increment or decrement, so nested callers must
    // restore the number they found.
    void SetPilhaCallback(std::int32_t v) { fPilhaCallback = v; }
    // The caller shares ownership: the question stays alive while it holds the pointer, even if
    // the session is given another one meanwhile. Empty until one is set, so test it before use.
    std::shared_ptr<TMensagemWebPergunta> MensagemPergunta() const { return fMensagemPergunta; }
    void SetMensagemPergunta(std::shared_ptr<TMensagemWebPergunta> v) { fMensagemPergunta = std::move(v); }
    std::shared_ptr<TMensagemWebConfirmacao> MensagemWebConfirmacao() const { return fMensagemWebConfirmacao; }
    // Replacing the pointer gives up just this session's share; passing an empty pointer clears
    // the pending confirmation.
    void SetMensagemWebConfirmacao(std::shared_ptr<TMensagemWebConfirmacao> v) { fMensagemWebConfirmacao = std::move(v); }

    // --- configuration files ---------------------------------------------
    // Reads tessal.ini of the home folder into LocalServidor, asking for the
    // folder on an interactive terminal when the file is missing.
    // Without options: ConfigReadOptions{}.
    bool AbriArqIni();
    // Takes the options by const reference, so they cannot be used to hand results back; success
    // is the return value and the folder found goes to LocalServidor.
    bool AbriArqIni(const ConfigReadOptions& options);
    // Reads ConexaoServidor.dat of LocalServidor, then senhabd.dat and
    // memoria.txt of DirAtualizacao. A non-whole [IDIOMA] throws kdt::ConvertError.
    bool AbriArqDat();
    // Needs LocalServidor, so AbriArqIni or SetLocalServidor comes first. DirAtualizacao is needed
    // in turn for the files read after the connection file.
    bool AbriArqDat(const ConfigReadOptions& options);
    bool VersaoOk() const { return true; }

    // Empties the process-wide parameter cache.
    static void RelerParametros_GERProjeto();

    // --- services with the session's context -------------------------------
    // The database's current date and time; with FusoHorario the branch's
    // hour difference is added; without DataBanco the time of day is put on
    // the processing date.
    kdt::TDateTime DataHora(bool DataBanco, bool FusoHorario);
    // Mind the order of the arguments: three are bools between strings, and C++ turns a string
    // literal into a bool without an error, so a shifted argument can still compile.
    bool ProjetoAtivo_GerProjeto(const std::string& AProjeto, const std::string& AProcName,
                                 bool AConsideraTodasMarcas, bool ALiberado, const std::string& ATipo,
                                 bool ForcaValidacao);
    // The name differs from the call above by its final s and takes the project alone, so the
    // compiler tells them apart by the number of arguments.
    bool ProjetoAtivo_GerProjetos(const std::string& AProjeto);
    // This query and the ones below are not const, so they cannot be called through a const
    // TAplicacao reference.
    bool ParOfi_UtilizaGarRecall();
    bool UtilizaAgendaOnline();
    bool UtilizaGarantiaRemessaPertencenteTerceiro();
    bool UtilizaGrupoEconomico();
    bool UtilizaServiceBoxPSA();
    bool UtilizaReagendamentoRenault();
    bool UtilizaLeadsNok();

    // ==== login-time loading, brand helpers and web-client exchange ========
    // Messages follow one rule: with OcultoEIS they go to "logeis.txt" of the
    // home folder; else, when the caller asks for them (pVeskDMS), back in
    // pMensagem; else to MostraMensagemDialogo.
    bool BuscaDadosRevenda(bool bLcExibeMsg);
    // pMensagem is an output that matters when pVeskDMS is true; with false, look for the message
    // in the dialog or, with OcultoEIS, in the log file. Test the returned bool and not the text
    // to learn the outcome.
    bool BuscaDadosRevendaWeb(bool bLcExibeMsg, bool pVeskDMS, std::string& pMensagem);
    // Company and branch come in as texts, unlike the numeric Empresa and Revenda, so an empty
    // text can be passed where a number would have to be 0.
    bool BuscaRevendaPadraoUsuario(const std::string& EmpresaAutomatico, const std::string& RevendaAutomatico,
                                   bool bLcExibeMsg);
    // Both texts and both bools sit next to each other, so swapped arguments compile; keep company
    // before branch and bLcExibeMsg before pVeskDMS.
    bool BuscaRevendaPadraoUsuarioWeb(const std::string& EmpresaAutomatico, const std::string& RevendaAutomatico,
                                      bool bLcExibeMsg, bool pVeskDMS, std::string& pMensagem);
    // Returns nothing, as do the two calls after it, so a caller cannot branch on a result and has
    // to read the session's state.
    void VerificaDataEncerramento();
    void VerificaPolitica();
    void VerificaParametrosVeiculos();
    bool VerificaFordSEIS();
    // The answer is kept for the life of the object and SetEmpresa does not reset it, so do not
    // expect a plain change of company to renew it.
    bool NaoUsaContabilidade();
    // const, so it works on the number passed in and leaves the session's own CNPJ as it is; to
    // use that one, pass CNPJ().
    std::string BuscaCnpjBase(const std::string& PCNPJ) const;
    // Returns a bool of its own; VersaoBD and ReleaseBD hold the texts to show beside the outcome.
    bool VersaoBDValida();
    bool VerificaTrocaSenha();
    // The bool tells whether the search worked out, while the user's data travels in
    // UsuarioAutenticacaoFederada; check the first before reading the second.
    bool BuscaUsuarioAutenticacaoFederada(const std::string& email);
    void CarregaAutenticacaoFederada();
    kdt::TDateTime DataAtualBanco();
    // The maker's own tax id, besides GER_EMPRESA_DESENVOLVEDORA, that marks
    // an internal test database (a setting; empty by default).
    static void SetCnpjDesenvolvedora(std::string cnpj);
    // Static like its setter: one value for the process, so a change made for one session is seen
    // by all the others.
    static std::string CnpjDesenvolvedora();

    // Returns the brand as an enum, which a switch can handle and which a typing error cannot get
    // past the compiler, unlike a comparison with the text from Marca().
    TMarca Get_Marca() const;
    // An overload that answers yes or no about a given brand and kind; it stores neither, in spite
    // of taking both as arguments.
    bool Get_Marca(TMarca AMarca, TTipoMarca ATipoMarca) const;
    TTipoMarca Get_TipoMarca() const;
    // Tests for one kind, where the overload without arguments returns the kind; both are const
    // and leave the session unchanged.
    bool Get_TipoMarca(TTipoMarca ATipoMarca) const;
    bool IsHyundai() const;
    // The result is a text picked by table kind, so a caller can put it into SQL without knowing
    // the name behind each kind.
    std::string TabelaAGCO(TTipoTabela ATipoTabela) const;

    // The calls of this group take the chassis as an argument each time, so they do not depend on
    // a vehicle chosen earlier in the session.
    bool VeiculoValidaRevisaoSerieVW(const std::string& pChassi);
    // Chassis first, then period, then request date; the matching text for a refusal comes from
    // RetornaMsgPeriodoInvalidoRevisaoSerieVW with the same first two arguments.
    bool PeriodoValidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo, kdt::TDateTime pdtSolicitacao);
    std::string RetornaMsgPeriodoInvalidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo);
    // Two numbers of the same type in a row, contact before request: swapping them compiles, so
    // check the order at the call.
    std::int32_t RetornaFaixaSolicitacaoRevisaoVW(std::int32_t pContato, std::int32_t pSolicitacao);

    // Waits one poll step at a time, at least once, while RetornoCallback is
    // not empty, for at most 30 steps.
    void VerificaCallBack();
    // Hands a record selection to the web client and waits for its result
    // (900,000 ms at most); the result's JSON text, or "" without an answer.
    std::string ExecutaSelRegistro(const TPropriedadesSelResgistro& pParametrosSelRegistro);
    // The wait step of the web-client exchange (1,000 ms by default).
    static void SetPassoEsperaWeb(std::int32_t milissegundos);
    // At the default of 1,000 ms the 30 steps of VerificaCallBack last about 30 seconds, and the
    // 900,000 ms of ExecutaSelRegistro make 900 steps. The value is shared by the process, so a
    // test that shortens it should put it back.
    static std::int32_t PassoEsperaWeb();

    // The figures it is named for are read through MemoriaUtilizada, MemoriaPrograma and
    // PctMemoriaUsada, whose getters measure nothing and return the last stored value.
    void AtualizaMemoriaUsada(bool compheap);
    // Appends "date time: text" to "logprint.txt" of the home folder.
    void LogPrint(const std::string& ErrorMsg);
    void AtualizaAplicacaoServer() {}
    // Returns a folder as text, so use this result rather than assume that DirArquivosWeb is
    // filled.
    std::string VerificaDiretorioWeb();

private:
    // Private in the midst of the public part: the access label is switched back right after it,
    // and a member added between the two would be hidden from callers.
    kdt::TDateTime DataBaseRevisaoVW(const std::string& pChassi);

public:
    // ==== end of login-time loading, brand helpers and web-client exchange ==

    // --- process-wide settings -------------------------------------------
    // Folder of tessal.ini and logeis.txt (default: the executable's folder).
    static void SetHomeFolder(std::string folder);
    // The home folder decides where AbriArqIni looks and where the logs go, so set it before the
    // first session reads its configuration.
    static std::string HomeFolder();
    // Initial SenhadoBanco of every new object (default "torvaquelim").
    static void SetDefaultDatabasePassword(std::string password);
    // A later change of the default reaches just the objects built after it; sessions that already
    // exist need SetSenhadoBanco.
    static std::string DefaultDatabasePassword();

private:
    // Both arguments are strings, the name first and then the SQL, so a swapped call compiles. Not
    // const, which keeps it out of const members such as ChaveSessao.
    bool LeParametroSN(const std::string& nome, const std::string& sql);
    // The flag decides whether user and brand are part of the key. Store and look up with the same
    // flag, or the entry is not found.
    std::string ChaveSessao(bool comUsuarioEMarca) const;

    // The values of the properties.
    std::string fLocalServidor{};
    // The empty braces on these members matter most for numbers and bools, which would otherwise
    // hold indeterminate values until they are assigned.
    std::string fBancoDados{};
    std::string fDataBase{};
    std::string fEspelhado{};
    std::string fDriverBanco{};
    std::string fSenhadoBanco{};
    std::string fUsuarioOracle{};
    bool fUsuarioPadraoFirebird{};
    // Written through SetPorta, which is not a one-line setter; a direct assignment would go round
    // it.
    std::string fPorta{};
    std::string fRedirecionador{};
    std::int32_t fTempoLock{};
    std::string fLoginPadrao{};
    std::string fSenhaPadrao{};
    std::string fDirAtualizacao{};
    std::string fDirAtualizacaoScript{};
    std::int32_t fPctMaxMemoriaUsada{};
    std::int32_t fIdioma{};
    std::string fEditorPadrao{};
    std::string fNavegadorPadrao{};
    std::string fModuloDanfe{};
    std::string fDesenvolvimento{};
    std::string fURLAzure{};
    std::string fVersaoBD{};
    std::string fReleaseBD{};
    std::int32_t fVersaoSQLServer{};
    double fVersaoOracle{};
    bool fMonitorSQLNaAbertura{};
    std::string fConexao{};
    std::string fIP{};
    std::string fHost{};
    std::int32_t fPosicaoPorta{};
    std::int32_t fProcessID{};
    double fMemoriaUtilizada{};
    std::int32_t fMemoriaPrograma{};
    std::int32_t fPctMemoriaUsada{};
    std::int32_t fLogMinutos{};
    std::int32_t fTempoMaximo{};
    std::string fStrMensagem{};
    std::string fNomeArquivoLog{};
    std::int32_t fEmpresa{};
    std::string fNomeEmpresa{};
    std::int32_t fRevenda{};
    std::string fRazaoSocial{};
    std::string fNomeFantasia{};
    std::string fRevendaRodape{};
    std::string fCNPJ{};
    std::string fUFRevenda{};
    // Goes with SetMarca, while fTipoMarca after it has a plain setter; the enum getters offer the
    // typed view of the brand.
    std::string fMarca{};
    std::string fTipoMarca{};
    bool fTessalVW{};
    std::string fRevendaMontadora{};
    std::int64_t fCodigo_do_Cliente{};
    std::int64_t fClienteRevenda{};
    std::int64_t fClienteOSGarantiaFabrica{};
    std::int32_t fQtdHorasDifServidor{};
    kdt::TDateTime fDataProcessamento{};
    kdt::TDateTime fDataEncerramento{};
    bool fHomologacao{};
    std::string fDirArquivos{};
    std::string fDirArquivosWeb{};
    std::string fDirArquivosWebPadrao{};
    // Reads return it unchanged, but writes belong to SetDirArquivosExportacao and not to an
    // assignment.
    std::string fDirArquivosExportacao{};
    bool fBitributacao{};
    bool fRegime_Pecas_ST{};
    bool fTributa_IPI_Pecas{};
    std::string fCalcula_ICMRet_Venda_DE{};
    bool fServico_ICMS{};
    std::string fSepararNotasPecasST{};
    std::string fsPbUsaPISCOFINSVeicUsados{};
    bool fDownloadDocCnpjRevenda{};
    std::string fUF_do_Cliente{};
    std::int32_t fUsuario{};
    // SetLoginUsuario is the way to write it; the other user members below can be stored directly
    // without skipping anything.
    std::string fLoginUsuario{};
    std::string fsPbSenhaUsuario{};
    std::string fNomeUsuario{};
    std::string fStatusUsuario{};
    std::string fRamalUsuario{};
    std::string fModalidade{};
    std::int32_t fDepartamentoUsuario{};
    std::int32_t fVendedorUsuario{};
    std::int32_t fMecanicoUsuario{};
    std::int32_t fGerente{};
    std::int32_t fGrupoUsu{};
    std::int32_t fCaixaUsuarioRevenda{};
    std::int32_t fImpressoraUsuarioRomaneio{};
    double fPct_Usuario{};
    double fPct_Usuario_MO{};
    double fLimite_Credito_Usu{};
    std::int32_t fUltimoMenuChamado{};
    bool fVisualizarOrdemCompra{};
    bool fConsGerencialPecas{};
    kdt::TDateTime fDtaUltTrocaSenha{};
    bool fUsuarioTrocaSenha{};
    bool fUsuarioSenhaExpirada{};
    std::string fSistema{};
    std::int32_t fPosicaoForm{};
    bool fELoginAutomatico{};
    std::string fMenuLoginAutomatico{};
    std::string fProcessoLoginAutomatico{};
    bool fFecharAposExecucao{};
    bool fAbrirMenusWebNoDesktop{};
    bool fMostrarParametrosVW{};
    bool fMostrarParametrosQOR{};
    bool fMostrarParametrosZumaro{};
    bool fMostrarParametrosPelmora{};
    bool fMostrarAGCO{};
    bool fUsa_FordSEIS{};
    bool fIntegraICarros{};
    bool fPodeAtualizarIcone{};
    std::string fsPbMsgTessalWeb{};
    std::string fAgendDest{};
    std::string fAgendCamin{};
    std::string fExtensao_agendaProc{};
    std::int32_t fProcessoAgenda{};
    kdt::TDateTime fDataLembrar{};
    kdt::TDateTime fDataPreAgendado{};
    kdt::TDateTime fDataToleranciaPre{};
    kdt::TDateTime fDataToleranciaLem{};
    bool fInteresse_Obrigatorio{};
    bool fInteresse_Gravado{};
    std::int32_t fNr_Contato{};
    std::int32_t fSinalizadorGM{};
    double fPolitica_1{};
    double fPolitica_2{};
    double fPolitica_3{};
    double fPolitica_4{};
    std::string fDes_Politica_1{};
    std::string fDes_Politica_2{};
    std::string fDes_Politica_3{};
    std::string fDes_Politica_4{};
    std::int32_t fPolitica_Atual{};
    bool fUsa_Politica_Preco{};
    std::string fPolitica_Unica{};
    bool fUsa_Preco_Pacote{};
    bool fUsa_Preco_Edicao{};
    std::string fArquivoEIS{};
    std::string fSenhaEIS{};
    std::string fAnoMesEIS{};
    std::string fEmpresaUsuEIS{};
    std::string fRevendaUsuEIS{};
    std::string fModuloEIS{};
    std::string fModulosEIS{};
    std::string fVersaoEIS{};
    std::string fEmpRevAutoEIS{};
    // Read by the message rule of the loading calls, so set it before they run if their messages
    // are to stay off the screen.
    bool fOcultoEIS{};
    bool fLogadoEIS{};
    bool fModificadoEIS{};
    bool fAtualizacaoDiretaEIS{};
    std::int32_t fEmpresaEIS{};
    std::int32_t fRevendaEIS{};
    std::int32_t fMesEIS{};
    std::int32_t fAnoEIS{};
    bool fConsideraMovCCustoEIS{};
    // Reading this member is not the same as calling APIVeskDMS(), whose getter is the one in the
    // property list that is not a one-line read.
    std::string fAPIVeskDMS{};
    std::string fURL_API_VESK{};
    bool fAutenticaVeskDMS{};
    std::string fURLVeskDMS{};
    bool fUtilizaAutenticacaoFederada{};
    std::string fTenand_id{};
    std::string fApplication_id{};
    std::string fscopo{};
    std::string fUrl_Callback_Desktop{};
    std::string fUrl_Callback_Web{};
    std::int32_t fNfeAmbiente{};
    std::int32_t fNfeCodigoUf{};
    std::string fNfeTipoUtilizacao{};
    std::string fNfeCertificado{};
    std::string fPathCertificado{};
    std::string fPasswordCertificado{};
    std::string fPathSchemaNfe{};
    std::string fPathNfeEmitida{};
    std::string fWsIntegracaoNfe{};
    std::string fUrlQexClient{};
    std::string fVersaoNfeOrigem{};
    std::string fVersaoNfeSVC{};
    std::string fSincroniaNfeOrigem{};
    std::string fSincroniaNfeSVC{};
    std::string fTipoContingenciaNFe{};
    std::string fTipoContingenciaSVC{};
    std::string fWsRecepcaoDpec{};
    std::string fWsNfeRecepcao{};
    std::string fWsNfeRetRecepcao{};
    std::string fWsNfeCancelamento{};
    std::string fWsNfeInutilizacao{};
    std::string fWsNfeConsultaProtocolo{};
    std::string fWsNfeStatusServico{};
    std::string fWsNfeEvento{};
    std::string fWsNfeCartaCorrecao{};
    std::string fWsNfeManifestoDest{};
    std::string fWsNfeDistribuicaoDFe{};
    std::string fWsNfeDistribuicaoCTe{};
    std::string fWsNfeRecepcaoSVC{};
    std::string fWsNfeRetRecepcaoSVC{};
    std::string fWsNfeCancelamentoSVC{};
    std::string fWsNfeInutilizacaoSVC{};
    std::string fWsNfeConsultaProtocoloSVC{};
    std::string fWsNfeStatusServicoSVC{};
    std::string fWsNfeEventoSVC{};
    std::string fWsNfeCartaCorrecaoSVC{};
    bool fUsaNFCe{};
    bool fbPbEmiteNFCeContingencia{};
    std::int32_t fSistemaSAT{};
    std::string fDiretorioTxtContigencia{};
    std::int32_t fTempo_Espera_NFe{};
    std::string fCaixa{};
    std::string fControlaECF_SC{};
    std::string fBancoPadrao{};
    std::string fMensagem_Cupom{};
    std::string fTextoNFiscal{};
    std::string fDiretorioCupomRemoto{};
    std::string fDiretorioRetornoTxt{};
    std::string fDiretorioReqHiperCard{};
    std::string fDiretorioRespHiperCard{};
    std::string fDiretorioReqGP{};
    std::string fDiretorioRespGP{};
    std::string fDiretorioReqTB{};
    std::string fDiretorioRespTB{};
    std::string fDiretorioReqSW{};
    std::string fDiretorioRespSW{};
    std::string fDiretorioBKP{};
    std::string fDiretorioXMLCupom{};
    std::string fsPbDirCupons{};
    std::string fsPbNroLaudoPAFECF{};
    std::string fsPbCodigoMD5{};
    std::string fsPbContatoUltimoCupom{};
    std::string fsPbNroUltimoCupom{};
    std::string fsPbTipoTranUltimoCupom{};
    std::string fsPbTipoOSUltimoCupom{};
    std::string fsPbOrigemUltimoCupom{};
    std::string fsPbFatOperacaoUltimoCupom{};
    std::string fsPbTipoNFOSUltimoCupom{};
    std::string fsPbOperacaoUltimoCupom{};
    std::string fsPbGerarCupomFiscal{};
    std::string fsPbCupomEmitidoOK{};
    std::string fsPbNroImpressoraFiscal{};
    std::string fsPbNroSerieImpressoraFiscal{};
    std::string fsPbModeloImpressoraFiscal{};
    std::string fspbNomeArqReq9Anexo10{};
    std::string fsPbNomeArqCriptografado{};
    std::string fsPbContatoPV{};
    std::string fsPbNumeroOrcamentoPV{};
    std::string fsPbNomeArquivoCupom{};
    std::string fsPbMensagemRegEsp{};
    std::string fspbChavePublica{};
    std::string fsPbChavePrivada{};
    std::string fVeskTefPasta{};
    std::string fVeskTefPastaReq{};
    std::string fPastaArquivosBlocoX{};
    std::string fPastaArquivosBlocoXEstoq{};
    std::string fPastaArquivosBlocoXLog{};
    bool fUsaPAFECF{};
    bool fbPbEhPafECF{};
    bool fbPbUsaTEF{};
    bool fbPbUsouUsaComprovanteNaoFiscalVinculado{};
    bool fHomologTEF{};
    bool fEntraFrenteCaixa{};
    bool fEmiteCupomConcomitante{};
    bool fEhEmissaoPreVendaRedZ{};
    bool fehCupomConcomitante{};
    bool fEhPreVenda{};
    bool fEhNFJaEmitida{};
    bool fCondFinanc{};
    bool fCondFatur{};
    bool fCondChequePre{};
    bool fCondCartao{};
    bool fCod_Item{};
    bool fChama_Bloqueto{};
    bool fHiper_Card{};
    bool fRede_Padrao{};
    bool fTec_Ban{};
    bool fUsa_ECF{};
    bool fEmitir_2Via_Cupom{};
    bool fbPbInformaMotivoRenegociacao{};
    bool fbPbInformalOTE{};
    bool fbPbDedicado{};
    bool fbPbDedicadoSW{};
    bool fbPbDiscado{};
    bool fbPbConsultaCheque{};
    bool fImprimirDireto{};
    bool fUsaVeskTef{};
    std::int32_t fImpressora{};
    std::int32_t fPortaECF{};
    std::int32_t fQtd_cupons_TEF{};
    std::int32_t fTempo_Atualizacao{};
    std::int32_t fTempo_Nota{};
    std::int32_t fNroPreVenda{};
    std::int32_t fiPbCodPdv{};
    std::int32_t fiPbUltTEFVinc{};
    std::int32_t fCodigoPDVQRVesk{};
    double fdPbUltimoVlrNaoFiscal{};
    std::string fUsuarioGWM{};
    std::string fSenhaGWM{};

    // Not value properties: the two brand lists have a read accessor and no setter, so only
    // members of this class fill them.
    std::vector<std::string> fMarcaCherry;
    std::vector<std::string> fMarcaHyundai;
    // Cached answer of NaoUsaContabilidade.
    bool fNaoUsaContabilidadeLido = false;
    // Has a meaning only once fNaoUsaContabilidadeLido is true; its starting false is not an
    // answer. Write it before or together with that flag.
    bool fNaoUsaContabilidade = false;
    TUsuarioAutenticacaoFederada fUsuarioAutenticacaoFederada;

    std::string fMensagemWebService;
    bool fAguardandoCallback = false;
    std::string fRetornoCallback;
    std::int32_t fPilhaCallback = 0;
    // Starts empty, like the confirmation after it. Both are shared pointers, so a question can
    // outlive the session if other code still holds it.
    std::shared_ptr<TMensagemWebPergunta> fMensagemPergunta;
    std::shared_ptr<TMensagemWebConfirmacao> fMensagemWebConfirmacao;

    // const, so it can report a failure to open a file but not record it in the session; the
    // interactive flag is passed in rather than looked up here.
    void ReportaErroAbertura(const std::string& file, const ConfigReadOptions& options,
                             bool interactive) const;
    // Handles a single line of connection data and returns nothing, so what it finds can reach the
    // caller through the session's members alone.
    void LeLinhaConexao(const std::string& line);
};

}  // namespace dms
