// The certificate check of the general-functions library: the PKCS#12 file
// of each branch of the company, read with its password, and a server log
// line for each certificate that has expired, expires soon or cannot be read.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/connection.h"
#include "dms/server_settings.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace rzfuncoesgerais01 {

namespace {

// What the check needs from a file; titular stays empty when the subject has no common name.
struct Certificado {
    std::string titular;  // the subject's common name
    std::time_t validade = 0;
};

// These deleters release the C handles on every way out of LeCertificado, exceptions included.
// unique_ptr does not call them for a null pointer.
struct FechaArquivo {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct LiberaPkcs12 {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct LiberaX509 {
    void operator()(X509* x) const { X509_free(x); }
};
struct LiberaChave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaCadeia {
    // Frees the certificates in the stack as well as the stack itself.
    void operator()(STACK_OF(X509) * c) const { sk_X509_pop_free(c, X509_free); }
};

// The certificate of a PKCS#12 file; raises with the reason when it cannot
// be read.
Certificado LeCertificado(const std::string& arquivo, const std::string& senha) {
    std::unique_ptr<std::FILE, FechaArquivo> f(std::fopen(arquivo.c_str(), "rb"));
    if (!f) throw ErroBiblioteca("arquivo não encontrado");
    std::unique_ptr<PKCS12, LiberaPkcs12> p12(d2i_PKCS12_fp(f.get(), nullptr));
    if (!p12) throw ErroBiblioteca("arquivo não é um certificado PKCS#12");
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    // A wrong password shows up only here; the step before merely decodes the file's structure.
    if (PKCS12_parse(p12.get(), senha.c_str(), &chave, &cert, &cadeia) != 1)
        throw ErroBiblioteca("senha incorreta ou certificado ilegível");
    // The three results belong to the caller, so they get owners before the next check can raise.
    // The key and the chain are not used, only released.
    std::unique_ptr<EVP_PKEY, LiberaChave> c1(chave);
    std::unique_ptr<X509, LiberaX509> c2(cert);
    std::unique_ptr<STACK_OF(X509), LiberaCadeia> c3(cadeia);
    if (!cert) throw ErroBiblioteca("arquivo sem certificado");
    Certificado r;
    char nome[256] = {};
    // A missing common name gives a negative result and leaves titular empty; a long one is cut to
    // the buffer.
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, nome, sizeof nome) > 0) r.titular = nome;
    std::tm tm{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) throw ErroBiblioteca("validade ilegível");
    // The expiry is in UTC, so timegm is needed: mktime would read it as local time and shift it
    // by the server's offset.
    r.validade = timegm(&tm);
    return r;
}

// Text that is not a number counts as 30 and a negative one as 0. With 0 the advance warning is
// off, since a certificate still valid has at least 1 day left by the count in
// VerificaCertificados.
int DiasAviso() {
    const std::string dias =
        kdt::Trim(dms::CurrentSettingsFile().Get("dias_aviso_certificado", "DMS_DIAS_AVISO_CERTIFICADO", "30"));
    const int n = kdt::StrToIntDef(dias, 30);
    return n < 0 ? 0 : n;
}

std::string DataUtc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    // tm counts months from 0 and years from 1900.
    return fmt::format("{:02}/{:02}/{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

}  // namespace

// Goes through the branches one at a time; a certificate that cannot be read costs one log line
// and does not stop the others.
void TddmFuncoesGeraisBD::VerificaCertificados() {
    dms::db::Connection& conexao = Conexao();
    // Without a session object the company is 0, and the query selects by that number.
    const int empresa = aplicacao_ ? aplicacao_->Empresa() : 0;
    const int diasAviso = DiasAviso();
    const auto revendas = conexao
                              .Query(
                                  "select REVENDA, PATH_CERTIFICADO, PASSWORD_CERTIFICADO from GER_REVENDA "
                                  "where EMPRESA = :Empresa order by REVENDA",
                                  {{"Empresa", empresa}})
                              .Rows();
    dms::AplicacaoHooks& hooks = dms::GetAplicacaoHooks();
    for (const auto& linha : revendas) {
        const std::string arquivo = kdt::Trim(linha.Get<std::string>("PATH_CERTIFICADO"));
        if (arquivo.empty()) continue;
        const std::string onde = fmt::format("Certificado digital da empresa {} revenda {} [{}]", empresa,
                                             linha.Get<int>("REVENDA"), arquivo);
        Certificado cert;
        try {
            // The password is deciphered inside the try, so a failure there is also logged for
            // this branch alone.
            cert = LeCertificado(arquivo, kdt::DeCript(linha.Get<std::string>("PASSWORD_CERTIFICADO")));
        } catch (const std::exception& e) {
            hooks.WriteLogLine(onde + " não pôde ser lido: " + e.what());
            continue;
        }
        const double restante = std::difftime(cert.validade, std::time(nullptr));
        const std::string titular = cert.titular.empty() ? std::string() : " (" + cert.titular + ")";
        // The very second of expiry already counts as expired. The continue below keeps such a
        // certificate out of the day count.
        if (restante <= 0) {
            hooks.WriteLogLine(onde + titular + " vencido em " + DataUtc(cert.validade) + ".");
            continue;
        }
        // Part of a day counts as a whole one: 1 hour left gives 1 and 36 hours give 2. With 30
        // warning days, exactly 30 days left is logged, and anything beyond that counts as 31 and
        // is not.
        const auto dias = static_cast<long long>(std::ceil(restante / 86400.0));
        if (dias <= diasAviso)
            hooks.WriteLogLine(fmt::format("{}{} vence em {} ({} dia{}).", onde, titular, DataUtc(cert.validade), dias,
                                           dias == 1 ? "" : "s"));
    }
}

}  // namespace rzfuncoesgerais01
