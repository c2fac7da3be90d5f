// The event document of every event code built from fixed inputs, against
// hand-written documents and, where the standard ships one, its schemas; and
// the sending of an event through a recorded library.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dms/aplicacao.h"
#include "dms/net/tls_options.h"
#include "dms/nfe_evento.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/zona_horaria.h"
#include "dms/fuso_horario.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "nfe_teste.h"

namespace {

using dms::testing::Envelope;

// Begins with UF 35, which the organ rules fall back on when no UF code is given. The tests build
// each expected Id from it, between the event code and the two-digit sequence.
const std::string kChave = "35251212345678000195550010000001231000001236";

// The fixed inputs of every case; each case sets what its code reads.
void Preenche(dms::TEvento& e, const std::string& tipo) {
    // Sets the common inputs and must run before a case's own, which may then replace them. It
    // leaves MotivoOUCorrecao alone, so a test that sets none sees how the code treats an absent
    // text.
    e.TipoEvento = tipo;
    e.Ambiente = 2;
    e.SetCnpj("12345678000195");
    e.ChaveNfe = kChave;
    e.CodigoUF = 35;
    // Three hours west of UTC, the source of the "-03:00" in the expected documents.
    e.FusoLocal = 3;
    e.DtHrRequisicao = kdt::EncodeDateTime(2025, 3, 4, 10, 20, 30, 0);
    // Not 1, so that the codes which force their sequence to 1, such as 110111, 110140 and 110150,
    // can be told from those that pass on the caller's.
    e.Sequencia = 2;
    e.Lote = 12;
    // Goes out as nProt in a cancellation and as nProtEvento in 110001 and 110751. Code 111500
    // leaves it aside and takes ProtAutNFe.
    e.Protocolo = "135250000000123";
}

// Sends the event with the test certificate to the authority's event service
// and answers the document the authority received, after checking that it
// was registered (135) with no signature or schema error.
std::string EnviaAceito(dms::TEvento& e, dms::testing::AutoridadeFiscalFalsa& autoridade) {
    // The service's version, not the event's: the document that arrives carries 1.00 in detEvento
    // although 4.00 is set here.
    e.Versao = "4.00";
    e.TipoServico = "1";
    e.PathCertificado = dms::testing::Certificados().clientePfx;
    e.PasswordCertificado = dms::testing::CertificadosTeste::SenhaCliente();
    e.UrlEvento = autoridade.Url("NFeRecepcaoEvento4");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that answers a string.
    EXPECT_TRUE(e.Executa()) << e.Motivo();
    EXPECT_EQ(e.Status(), "135") << e.Motivo();
    const auto pedidos = autoridade.Pedidos();
    // Calling back() on an empty list is undefined, so a request that never arrived is reported as
    // a failure here and answered with an empty text.
    if (pedidos.empty()) {
        ADD_FAILURE() << "nothing reached the authority";
        return "";
    }
    EXPECT_EQ(pedidos.back().erro, "");
    return pedidos.back().documento;
}

// The document's opening, written out: organ, sequence.
std::string Abertura(const std::string& tipo, const std::string& orgao, const std::string& seq) {
    // The marker @Versao@ belongs in the expected text: MontaXmlEvento leaves it and the version
    // is filled in at sending. The Id always takes two digits of sequence while nSeqEvento stays
    // bare, so "2" gives 02 in one and 2 in the other.
    return "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"@Versao@\">"
           "<idLote>000000000000012</idLote><evento versao=\"@Versao@\"><infEvento Id=\"ID" +
           tipo + kChave + (seq.size() == 1 ? "0" + seq : seq) + "\"><cOrgao>" + orgao +
           "</cOrgao><tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" + kChave +
           "</chNFe><dhEvento>2025-03-04T10:20:30-03:00</dhEvento><tpEvento>" + tipo + "</tpEvento><nSeqEvento>" + seq +
           "</nSeqEvento><verEvento>@Versao@</verEvento><detEvento versao=\"@Versao@\">";
}
// Closes the four elements that Abertura leaves open, so each expected document is the opening,
// the content of the event and this end.
const std::string kFim = "</detEvento></infEvento></evento></envEvento>";
std::string Autor(const std::string& tipo, const std::string& tpAutor) {
    // The description is the text that the shared ibs inputs put in MotivoOUCorrecao, so this
    // opening fits only cases that use them. In the table the author type is 1 for the 1121 codes,
    // 2 for the 2111 codes and 8 for the 2121 codes.
    return Abertura(tipo, "35", "2") + "<descEvento>Evento IBS CBS</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>" +
           tpAutor + "</tpAutor><verAplic>2.11</verAplic>";
}

struct Caso {
    std::string tipo;
    // Runs after Preenche on the same event, so it adds to the common inputs or replaces them.
    std::function<void(dms::TEvento&)> entradas;
    std::string esperado;
    std::string esquema;  // e<code>_v1.00.xsd, or "" when none ships
};

// One table serves two tests: the first compares the text of each document, the second sends the
// cases that name a schema. A new event code added here is covered by the first at once, and by
// the second if its schema is not empty.
std::vector<Caso> Casos() {
    // One set of inputs for the IBS and CBS events, each of which reads only part of it. The
    // amounts differ from one another, so two fields swapped in a document would show in the
    // comparison.
    const auto ibs = [](dms::TEvento& e) {
        e.MotivoOUCorrecao = "Evento IBS CBS";
        // Becomes the nItem attribute of the group, here nItem="3".
        e.Ordem = "3";
        // Serves as the unit of the quantities and, in 211128, 212110 and 212120, as the content
        // of indAceitacao.
        e.Unidade = "UN";
        e.vIBS = 10.5;
        e.vCBS = 2.25;
        e.vBC = 100;
        // Quantities go out with four decimals, so 1.5 becomes 1.5000, while the amounts above
        // have two, 10.5 becoming 10.50.
        e.vQUANTIDADE = 1.5;
        e.vCRED_IBS = 1.1;
        e.vCRED_CBS = 0.9;
        // Percentages have four decimals as well: 1.25 is written 1.2500 and 0.875 is written
        // 0.8750.
        e.pCRED_IBS = 1.25;
        e.pCRED_CBS = 0.875;
        // Written with two digits, as 01, in both the gIBS and the gCBS group of 211110.
        e.cCredPres = 1;
        // In 112150 this payment date is what fills dPrevEntrega, as a plain date with no time or
        // offset.
        e.DPag = kdt::EncodeDate(2025, 4, 1);
    };
    return {
        {"110110", [](dms::TEvento& e) { e.MotivoOUCorrecao = "Correção do endereço: rua <B> & nº 10,\r\nbairro."; },
         Abertura("110110", "35", "2") +
             "<descEvento>Carta de Correcao</descEvento><xCorrecao>Correcao do endereco: rua &lt;B&gt; &amp; nº 10, bairro."
             "</xCorrecao><xCondUso>A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio "
             "S/N, de 15 de dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
             "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que determinam o "
             "valor do imposto tais como: base de calculo, aliquota, diferenca de preco, quantidade, valor da "
             "operacao ou da prestacao; II - a correcao de dados cadastrais que implique mudanca do remetente ou "
             "do destinatario; III - a data de emissao ou de saida.</xCondUso>" +
             kFim,
         "e110110_v1.00.xsd"},
        {"110111", [](dms::TEvento& e) { e.MotivoOUCorrecao = "Cancelamento por erro de digitação"; },
         Abertura("110111", "35", "1") +
             "<descEvento>Cancelamento</descEvento><nProt>135250000000123</nProt><xJust>Cancelamento por erro de "
             "digitaçao</xJust>" +
             kFim,
         "e110111_v1.00.xsd"},
        {"110001", [](dms::TEvento& e) { e.MotivoOUCorrecao = "110750"; },
         Abertura("110001", "35", "2") +
             "<descEvento>Cancelamento de Evento</descEvento><cOrgaoAutor>35</cOrgaoAutor><verAplic>2.11</verAplic>"
             "<tpEventoAut>110750</tpEventoAut><nProtEvento>135250000000123</nProtEvento>" +
             kFim,
         ""},
        {"110140",
         [](dms::TEvento& e) {
             // The issue time gets the same offset as the event's own time, so FusoLocal moves
             // both. The expected document has organ 91 and sequence 1 although the common inputs
             // say UF 35 and sequence 2.
             e.DhEmissao = kdt::EncodeDateTime(2025, 3, 4, 9, 0, 0, 0);
             e.TipoNota = 1;
             e.IEEmitente = "110042490114";
             e.UF = "SP";
             // Eleven digits select the CPF element of dest; fourteen would select CNPJ.
             e.SetCpfCnpj("12345678909");
             e.vNF = 1500.5;
             e.vICMS = 180.06;
             e.vST = 0;
         },
         "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"@Versao@\"><idLote>000000000000012"
         "</idLote><evento versao=\"@Versao@\"><infEvento Id=\"ID110140" +
             kChave +
             "01\"><cOrgao>91</cOrgao>"
             "<tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" +
             kChave +
             "</chNFe><dhEvento>2025-03-04T10:20:30"
             "-03:00</dhEvento><tpEvento>110140</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>@Versao@</verEvento>"
             "<detEvento versao=\"@Versao@\"><descEvento>EPEC</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1"
             "</tpAutor><verAplic>2.11</verAplic><dhEmi>2025-03-04T09:00:00-03:00</dhEmi><tpNF>1</tpNF><IE>110042490114"
             "</IE><dest><UF>SP</UF><CPF>12345678909</CPF><vNF>1500.50</vNF><vICMS>180.06</vICMS><vST>0.00</vST></"
             "dest>" +
             kFim,
         "e110140_v1.00.xsd"},
        {"110150",
         [](dms::TEvento& e) {
             // Decides the author type: 1 gives tpAutor 2 here, and the later test with 0 gives
             // tpAutor 1.
             e.TipoNota = 1;
             e.SetCpfCnpjAutorizado("98765432000198");
             // With "1" the document ends in the condition of use, whose text comes from the class
             // and not from the inputs. That text keeps its accents, unlike the justifications.
             e.TpAutorizacao = "1";
         },
         "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"@Versao@\"><idLote>000000000000012"
         "</idLote><evento versao=\"@Versao@\"><infEvento Id=\"ID110150" +
             kChave +
             "01\"><cOrgao>91</cOrgao>"
             "<tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" +
             kChave +
             "</chNFe><dhEvento>2025-03-04T10:20:30"
             "-03:00</dhEvento><tpEvento>110150</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>@Versao@</verEvento>"
             "<detEvento versao=\"@Versao@\"><descEvento>Ator interessado na NF-e</descEvento><cOrgaoAutor>35"
             "</cOrgaoAutor><tpAutor>2</tpAutor><verAplic>2.11</verAplic><autXML><CNPJ>98765432000198</CNPJ></autXML>"
             "<tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente ou destinatário da NF-e, declara que permite o "
             "transportador declarado no campo CNPJ/CPF deste evento a autorizar os transportadores subcontratados ou "
             "redespachados a terem acesso ao download da NF-e</xCondUso>" +
             kFim,
         "e110150_v1.00.xsd"},
        {"110750",
         [](dms::TEvento& e) {
             e.IndPag = "0";
             // With 99 the expected document also has an xPag of OUTROS, for which no input is set
             // here.
             e.TPag = "99";
             e.VPag = 250;
             e.DPag = kdt::EncodeDate(2025, 3, 5);
             e.CNPJPag = "11222333000181";
             e.UFPag = "SP";
             e.tBand = "01";
             e.CNPJReceb = "44555666000199";
             e.UFReceb = "RJ";
         },
         Abertura("110750", "35", "2") +
             "<descEvento>ECONF</descEvento><verAplic>2.11</verAplic><detPag><indPag>0</indPag><tPag>99</tPag>"
             "<xPag>OUTROS</xPag><vPag>250.00</vPag><dPag>2025-03-05</dPag><CNPJPag>11222333000181</CNPJPag>"
             "<UFPag>SP</UFPag><tBand>01</tBand><CNPJReceb>44555666000199</CNPJReceb><UFReceb>RJ</UFReceb></detPag>" +
             kFim,
         "e110750_v1.00.xsd"},
        {"110751", [](dms::TEvento& e) {},
         Abertura("110751", "35", "2") +
             "<descEvento>Cancelamento Conciliação Financeira</descEvento><verAplic>2.11</verAplic><nProtEvento>"
             "135250000000123</nProtEvento>" +
             kFim,
         "e110751_v1.00.xsd"},
        {"111500",
         [](dms::TEvento& e) {
             // This code takes its description from the caller, whereas 110110 and 110111 have a
             // fixed one and use the same field for the correction or the justification.
             e.MotivoOUCorrecao = "Pedido de Prorrogacao";
             // Differs from Protocolo in its last three digits, 777 against 123, so the comparison
             // shows which of the two protocols reached nProt.
             e.ProtAutNFe = "135250000000777";
         },
         Abertura("111500", "35", "2") +
             "<descEvento>Pedido de Prorrogacao</descEvento><nProt>135250000000777</nProt><itemPedido numItem=\"1\">"
             "<qtdeItem>1</qtdeItem></itemPedido>" +
             kFim,
         "e111500_v1.00.xsd"},
        {"112110", ibs, Autor("112110", "1") + "<indQuitacao>1</indQuitacao>" + kFim, ""},
        {"112130", ibs,
         Autor("112130", "1") +
             "<gPerecimento nItem=\"3\"><vIBS>10.50</vIBS><vCBS>2.25</vCBS><gControleEstoque>"
             "<qPerecimento>1.5000</qPerecimento><uPerecimento>UN</uPerecimento><vIBS>1.10</vIBS><vCBS>0.90</vCBS>"
             "</gControleEstoque></gPerecimento>" +
             kFim,
         ""},
        {"112140", ibs,
         Autor("112140", "1") +
             "<gItemNaoFornecido nItem=\"3\"><vIBS>10.50</vIBS><vCBS>2.25</vCBS>"
             "<gControleEstoque><qNaoFornecida>1.5000</qNaoFornecida><uNaoFornecida>UN</uNaoFornecida>"
             "</gControleEstoque></gItemNaoFornecido>" +
             kFim,
         ""},
        {"112150", ibs, Autor("112150", "1") + "<dPrevEntrega>2025-04-01</dPrevEntrega>" + kFim, ""},
        {"211110", ibs,
         Autor("211110", "2") +
             "<gCredPres nItem=\"3\"><vBC>100.00</vBC><gIBS><cCredPres>01</cCredPres><pCredPres>"
             "1.2500</pCredPres><vCredPres>1.10</vCredPres></gIBS><gCBS><cCredPres>01</cCredPres><pCredPres>0.8750"
             "</pCredPres><vCredPres>0.90</vCredPres></gCBS></gCredPres>" +
             kFim,
         ""},
        {"211120", ibs,
         Autor("211120", "2") +
             "<gConsumo nItem=\"3\"><vIBS>10.50</vIBS><vCBS>2.25</vCBS><gControleEstoque>"
             "<qConsumo>1.5000</qConsumo><uConsumo>UN</uConsumo></gControleEstoque><DFeReferenciado><chaveAcesso>"
             "</chaveAcesso><nItem></nItem></DFeReferenciado></gConsumo>" +
             kFim,
         ""},
        {"211124", ibs,
         Autor("211124", "2") +
             "<gPerecimento nItem=\"3\"><vIBS>10.50</vIBS><vCBS>2.25</vCBS><gControleEstoque>"
             "<qPerecimento>1.5000</qPerecimento><uPerecimento>UN</uPerecimento></gControleEstoque></gPerecimento>" +
             kFim,
         ""},
        {"211128", ibs, Autor("211128", "2") + "<indAceitacao>UN</indAceitacao>" + kFim, ""},
        {"212110", ibs, Autor("212110", "8") + "<indAceitacao>UN</indAceitacao>" + kFim, ""},
        {"212120", ibs, Autor("212120", "8") + "<indAceitacao>UN</indAceitacao>" + kFim, ""},
        {"211130", ibs,
         Autor("211130", "2") +
             "<gImobilizacao nItem=\"3\"><vIBS>10.50</vIBS><vCBS>2.25</vCBS><gControleEstoque>"
             "<qImobilizado>1.5000</qImobilizado><uImobilizado>UN</uImobilizado></gControleEstoque></gImobilizacao>" +
             kFim,
         ""},
        {"211150", ibs,
         Autor("211150", "2") + "<gCredito nItem=\"3\"><vCredIBS>1.10</vCredIBS><vCredCBS>0.90</vCredCBS></gCredito>" +
             kFim,
         ""},
        {"210200", [](dms::TEvento& e) { e.MotivoOUCorrecao = "ignorada"; },
         Abertura("210200", "35", "2") + "<descEvento>Confirmacao da Operacao</descEvento>" + kFim,
         "e210200_v1.00.xsd"},
        {"210210", [](dms::TEvento& e) {},
         Abertura("210210", "35", "2") + "<descEvento>Ciencia da Operacao</descEvento>" + kFim, "e210210_v1.00.xsd"},
        {"210220", [](dms::TEvento& e) { e.MotivoOUCorrecao = "Mercadoria não solicitada"; },
         Abertura("210220", "35", "2") +
             "<descEvento>Desconhecimento da Operacao</descEvento><xJust>Mercadoria nao solicitada</xJust>" + kFim,
         "e210220_v1.00.xsd"},
        {"210240", [](dms::TEvento& e) { e.MotivoOUCorrecao = "Operação desfeita pelo cliente"; },
         Abertura("210240", "35", "2") +
             "<descEvento>Operacao nao Realizada</descEvento><xJust>Operaçao desfeita pelo cliente</xJust>" + kFim,
         "e210240_v1.00.xsd"},
        {"999999", [](dms::TEvento& e) { e.MotivoOUCorrecao = "qualquer"; },
         Abertura("999999", "35", "2") + "<descEvento></descEvento>" + kFim, ""},
    };
}

// Compares whole documents as text, so the order of the elements, the padding and the escaping all
// count. The last case, 999999, shows that an unknown code is not refused: it builds the common
// opening with an empty description.
TEST(NfeEvento, EveryEventCodeBuildsTheHandWrittenDocument) {
    for (const auto& c : Casos()) {
        SCOPED_TRACE(c.tipo);
        dms::TEvento e;
        Preenche(e, c.tipo);
        c.entradas(e);
        EXPECT_EQ(e.MontaXmlEvento(), c.esperado);
    }
}

TEST(NfeEvento, EventsWithASchemaAreAcceptedByTheAuthority) {
    // The library's own stand-in: it writes the event layout version, signs infEvento and sends.
    auto anterior = dms::TrocaBibliotecaNfeCon(nullptr);
    dms::testing::PastaDeDados dados;
    // The CA file is a setting of the whole process, which lets the client accept the test
    // authority's certificate. It has to be cleared again at the end, or later tests would inherit
    // it.
    dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    {
        // Lives in a block of its own so that the authority is gone before the CA file and the
        // library are put back.
        dms::testing::AutoridadeFiscalFalsa autoridade;
        for (const auto& c : Casos()) {
            if (c.esquema.empty()) continue;
            SCOPED_TRACE(c.tipo);
            dms::TEvento e;
            Preenche(e, c.tipo);
            c.entradas(e);
            // Shows that the marker was replaced before sending, and by the event layout's 1.00
            // rather than the 4.00 that EnviaAceito sets.
            EXPECT_NE(EnviaAceito(e, autoridade).find("<detEvento versao=\"1.00\">"), std::string::npos);
        }
    }
    dms::net::SetDefaultCaFile("");
    // Puts back the library that was in place before, since the exchange holds for the whole
    // process and not just for this test.
    dms::TrocaBibliotecaNfeCon(std::move(anterior));
}

TEST(NfeEvento, TimeZoneSuffixFromTheOffsetOrTheMachine) {
    struct Fuso {
        int valor;
        // Written in the POSIX form, where the number counts hours west of UTC: "<-04>4" is a zone
        // named -04 that lies four hours behind, and "<+12>-12" lies twelve hours ahead.
        const char* zona;     // the machine's zone
        std::string sufixo;   // "" when refused
    };
    // Hours 1 to 5 and whole hours in minutes up to 660; 0 or less reads the
    // machine, whose UTC gives "+00:00"; what the schema's ±hh:00 (-11:00 to
    // +12:00) cannot hold is refused.
    for (const auto& f : {Fuso{3, "UTC0", "-03:00"}, Fuso{180, "UTC0", "-03:00"}, Fuso{2, "UTC0", "-02:00"},
                          Fuso{120, "UTC0", "-02:00"}, Fuso{600, "UTC0", "-10:00"}, Fuso{660, "UTC0", "-11:00"},
                          Fuso{0, "UTC0", "+00:00"}, Fuso{-1, "UTC0", "+00:00"}, Fuso{0, "<-04>4", "-04:00"},
                          Fuso{0, "<-03>3", "-03:00"}, Fuso{0, "<+12>-12", "+12:00"}, Fuso{7, "UTC0", ""},
                          Fuso{59, "UTC0", ""}, Fuso{90, "UTC0", ""}, Fuso{720, "UTC0", ""},
                          Fuso{0, "<+0530>-5:30", ""}, Fuso{0, "<-12>12", ""}}) {
        SCOPED_TRACE(std::to_string(f.valor) + " " + f.zona);
        // The zone must be set before the document is built, because an offset of 0 or less is
        // read from the machine. With a positive offset the machine stands at UTC, so a suffix
        // such as "-03:00" can come only from FusoLocal.
        dms::testing::ZonaHoraria zona(f.zona);
        dms::TEvento e;
        Preenche(e, "210210");
        e.FusoLocal = f.valor;
        if (f.sufixo.empty()) {
            // Refused are 7 and 59, which lie between the hours and the minutes, 90, which is not
            // a whole hour, and 720, which passes 660. The machine's zone is refused by the same
            // exception at +05:30 and at -12:00.
            EXPECT_THROW(e.MontaXmlEvento(), dms::FusoInvalido);
            continue;
        }
        const std::string xml = e.MontaXmlEvento();
        // Only the suffix changes; the clock time stays 10:20:30, so the offset labels the local
        // time and does not convert it.
        EXPECT_EQ(kdt::SeparaTagXml(xml, "dhEvento"), "2025-03-04T10:20:30" + f.sufixo);
    }
}

TEST(NfeEvento, AnOffsetTheSchemaCannotHoldSendsNothingAndSaysWhy) {
    // Declared before the library that keeps a pointer to it, and alive until that library has
    // been exchanged again at the end of the test.
    std::vector<dms::testing::NfeConGravada::Chamada> chamadas;
    auto gravada = std::make_unique<dms::testing::NfeConGravada>();
    gravada->chamadas = &chamadas;
    // The recorded reply would report success, so the false answer below cannot come from it.
    gravada->resposta = "<VeskDmNfeRet><NfeStatus>135</NfeStatus></VeskDmNfeRet>";
    auto anterior = dms::TrocaBibliotecaNfeCon(std::move(gravada));
    dms::TEvento e;
    Preenche(e, "110111");
    e.FusoLocal = 7;
    // Building the document throws FusoInvalido for an offset of 7, as the test above shows.
    // Executa lets no exception out: it turns the refusal into status 9000 and a reason the user
    // can read, with the offending value in brackets.
    EXPECT_FALSE(e.Executa());
    EXPECT_TRUE(chamadas.empty());
    EXPECT_EQ(e.Status(), "9000");
    EXPECT_EQ(e.Motivo(),
              "Fuso horário [7] não cabe no documento fiscal: informe de 1 a 5 horas, ou de 60 a 660 minutos em horas "
              "inteiras, a oeste de UTC.");
    EXPECT_EQ(e.XmlEnvioEvento, "");
    dms::TrocaBibliotecaNfeCon(std::move(anterior));
}

TEST(NfeEvento, ACancellationAndAnEpecBuiltOnTheMachinesZoneAreAccepted) {
    // The offset 0 a branch without FUSO_HORARIO and a caller's pFuso of 0
    // hand over: on a UTC host and on a host four hours behind.
    auto anterior = dms::TrocaBibliotecaNfeCon(nullptr);
    dms::testing::PastaDeDados dados;
    dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    {
        dms::testing::AutoridadeFiscalFalsa autoridade;
        for (const auto& [zona, sufixo] : {std::pair{"UTC0", "+00:00"}, {"<-04>4", "-04:00"}}) {
            // Stays in force while both event codes are sent, so the two documents are built on
            // the same machine zone.
            dms::testing::ZonaHoraria maquina(zona);
            for (const char* tipo : {"110111", "110140"}) {
                SCOPED_TRACE(std::string(zona) + " " + tipo);
                dms::TEvento e;
                Preenche(e, tipo);
                // Replaces the 3 set by Preenche; without this line the machine's zone would never
                // be read.
                e.FusoLocal = 0;
                e.MotivoOUCorrecao = "Cancelamento por erro de digitacao";
                // This and the recipient's fields matter to 110140 alone. They are set for both
                // codes to keep one body, and the cancellation leaves them out of its document.
                e.DhEmissao = kdt::EncodeDateTime(2025, 3, 4, 9, 0, 0, 0);
                e.SetCpfCnpj("12345678909");
                e.UF = "SP";
                e.IEEmitente = "110042490114";
                // Signature (xmlsec1) and schemas: the envelope's and the event's own.
                const std::string enviado = EnviaAceito(e, autoridade);
                EXPECT_EQ(kdt::SeparaTagXml(enviado, "dhEvento"), std::string("2025-03-04T10:20:30") + sufixo);
                if (std::string(tipo) == "110140") {
                    // The issue time must carry the machine's offset too. The std::string around
                    // the literal is needed because sufixo is a plain character pointer, and two
                    // such pointers cannot be added.
                    EXPECT_EQ(kdt::SeparaTagXml(enviado, "dhEmi"), std::string("2025-03-04T09:00:00") + sufixo);
                }
            }
        }
    }
    dms::net::SetDefaultCaFile("");
    dms::TrocaBibliotecaNfeCon(std::move(anterior));
}

TEST(NfeEvento, ReceivingOrganAndSequenceRules) {
    struct Orgao {
        std::string tipo, escolhido, url;
        int uf;
        std::string cOrgao, seq;
    };
    ::setenv("DMS_DOMINIO_AMBIENTE_NACIONAL", "www.nfe.fazenda.gov.br/", 1);
    // The last two rows share the national URL: it turns the organ into 91 for 210200 but leaves a
    // cancellation with its UF, 35. The domain is read from the environment variable set just
    // above, which is removed again after the loop.
    const Orgao casos[] = {
        {"110111", "", "", 42, "42", "1"},    // a cancellation: the UF code, sequence always 1
        {"110110", "", "", 42, "91", "2"},    // a correction letter with UF 42: the national organ
        {"110110", "0", "", 35, "35", "2"},   // "0" chooses nothing
        {"110110", "", "", 0, "35", "2"},     // no UF code: the key's UF
        {"110110", "43", "", 35, "43", "2"},  // the caller's organ
        {"210200", "", "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4", 35, "91", "2"},
        {"110111", "", "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4", 35, "35", "1"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo + " " + c.escolhido + " " + c.url);
        dms::TEvento e;
        Preenche(e, c.tipo);
        e.OrgaoRecepcaoEve = c.escolhido;
        e.UrlEvento = c.url;
        // Overrides the 35 from Preenche, 0 included, so that the fallback to the first two digits
        // of the key can be seen.
        e.CodigoUF = c.uf;
        const std::string xml = e.MontaXmlEvento();
        EXPECT_EQ(kdt::SeparaTagXml(xml, "cOrgao"), c.cOrgao);
        EXPECT_EQ(kdt::SeparaTagXml(xml, "nSeqEvento"), c.seq);
        // The single "0" in front is enough because each sequence in the table has one digit.
        EXPECT_NE(xml.find("Id=\"ID" + c.tipo + kChave + "0" + c.seq + "\""), std::string::npos);
    }
    ::unsetenv("DMS_DOMINIO_AMBIENTE_NACIONAL");
}

TEST(NfeEvento, JustificationsDocumentNumbersAndBatch) {
    dms::TEvento desconhecimento;
    Preenche(desconhecimento, "210220");
    // With no text given, 210220 leaves the justification out altogether, while 210240 below still
    // writes the element, empty.
    EXPECT_EQ(desconhecimento.MontaXmlEvento().find("<xJust>"), std::string::npos);
    dms::TEvento naoRealizada;
    Preenche(naoRealizada, "210240");
    EXPECT_NE(naoRealizada.MontaXmlEvento().find("<xJust></xJust>"), std::string::npos);

    dms::TEvento epec;
    Preenche(epec, "110140");
    epec.SetCpfCnpj("12345678909");
    EXPECT_EQ(epec.CpfCnpj(), "12345678909");
    EXPECT_NE(epec.MontaXmlEvento().find("<CPF>12345678909</CPF>"), std::string::npos);
    // Padded with zeros on the left to the eleven digits of a CPF, so 191 becomes 00000000191.
    epec.SetCpfCnpj("191");
    EXPECT_EQ(epec.CpfCnpj(), "00000000191");
    epec.SetCpfCnpj("12345678000195");
    // The same event now holds fourteen digits and switches to CNPJ, so each call replaces the
    // earlier number. The UF was never set and its element is written empty, not left out.
    EXPECT_NE(epec.MontaXmlEvento().find("<dest><UF></UF><CNPJ>12345678000195</CNPJ>"), std::string::npos);
    // The state registration goes between the document number and vNF. When it is not set there is
    // no IE in dest, as the 110140 case of the table shows.
    epec.IECliente = "ISENTO";
    EXPECT_NE(epec.MontaXmlEvento().find("</CNPJ><IE>ISENTO</IE><vNF>"), std::string::npos);

    dms::TEvento lote;
    Preenche(lote, "210210");
    // The batch number is padded to fifteen digits, 12 becoming thirteen zeros and 12.
    lote.Lote = 12;
    EXPECT_EQ(kdt::SeparaTagXml(lote.MontaXmlEvento(), "idLote"), "000000000000012");

    // An interested party without authorisation to pass on: no condition of use.
    dms::TEvento ator;
    Preenche(ator, "110150");
    ator.TipoNota = 0;
    ator.SetCpfCnpjAutorizado("12345678909");
    ator.TpAutorizacao = "0";
    const std::string xml = ator.MontaXmlEvento();
    EXPECT_NE(xml.find("<tpAutor>1</tpAutor>"), std::string::npos);
    // The search runs on to the end of detEvento, so a condition of use after tpAutorizacao would
    // make it fail.
    EXPECT_NE(xml.find("<autXML><CPF>12345678909</CPF></autXML><tpAutorizacao>0</tpAutorizacao></detEvento>"),
              std::string::npos);
}

class NfeEventoEnvioTest : public dms::testing::NfeTest {
protected:
    // Counts the entries of the work folder. A folder that does not exist counts as 0, because a
    // directory iterator on a missing path would throw.
    std::size_t CopiasDeTrabalho() const {
        const auto work = pasta_ / "work";
        if (!std::filesystem::exists(work)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(work), {}));
    }
    // Must come before pasta_, which refers to a member of it.
    dms::testing::PastaDeDados dados_;
    const std::filesystem::path& pasta_ = dados_.pasta;
};

TEST_F(NfeEventoEnvioTest, AnEventIsSentReadAndCopiedToTheWorkFolder) {
    Responde(
        Envelope("<NfeStatus>135</NfeStatus><NfeMotivo>Evento registrado e vinculado a NF-e</NfeMotivo>"
                 "<NfeProtocolo>135250000009999</NfeProtocolo><NfeDtHrProcessamento>2025/03/04 10:21:00"
                 "</NfeDtHrProcessamento><NfeEnv><![CDATA[<envEvento><idLote>1</idLote></envEvento>]]></NfeEnv>"
                 "<NfeXml><![CDATA[<retEnvEvento/>]]></NfeXml>"));
    dms::TEvento e;
    Preenche(e, "110111");
    e.MotivoOUCorrecao = "Cancelamento por erro de digitação";
    EXPECT_TRUE(e.Executa());
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].funcao, "EventoNfe");
    // The event keeps exactly the text it handed over, with @Versao@ still in it: the recorded
    // library notes the call and fills nothing in.
    EXPECT_EQ(chamadas[0].documento, e.XmlEnvioEvento);
    EXPECT_NE(e.XmlEnvioEvento.find("@Versao@"), std::string::npos);
    // The protocol of the reply goes to a field of its own, apart from Protocolo, which holds the
    // one given as input.
    EXPECT_EQ(e.ProtocoloEvento, "135250000009999");
    EXPECT_EQ(kdt::FormatDateTime("hh:nn:ss", e.DtHrRecebimento), "10:21:00");
    EXPECT_EQ(e.Status(), "135");
    EXPECT_EQ(e.XmlRetorno(), "<retEnvEvento/>");
    // Fatal on purpose: the next line dereferences the first entry of the folder, which must
    // therefore exist.
    ASSERT_EQ(CopiasDeTrabalho(), 1u);
    const auto copia = *std::filesystem::directory_iterator(pasta_ / "work");
    const std::string nome = copia.path().filename().string();
    // The stamp changes with the clock, so only the length is checked, seventeen digits and the
    // eight characters of "-eve.xml", 25 in all, and then the ending.
    EXPECT_EQ(nome.size(), std::string("yyyymmddhhnnss000-eve.xml").size()) << nome;
    EXPECT_EQ(nome.substr(nome.size() - 8), "-eve.xml");
}

TEST_F(NfeEventoEnvioTest, AFailedCallAnswersFalseAndWritesNoCopy) {
    Falha("timeout");
    dms::TEvento e;
    Preenche(e, "110110");
    EXPECT_FALSE(e.Executa());
    EXPECT_EQ(e.Status(), "9000");
    EXPECT_EQ(CopiasDeTrabalho(), 0u);
    // A sent document that is not well-formed is not copied either.
    Falha("");
    Responde(Envelope("<NfeStatus>135</NfeStatus><NfeEnv><![CDATA[<envEvento>]]></NfeEnv>"));
    dms::TEvento malFormado;
    Preenche(malFormado, "110110");
    // The copy is a side matter: the event counts as registered by its status 135 even though the
    // sent document, an envEvento that is never closed, leaves nothing in the work folder.
    EXPECT_TRUE(malFormado.Executa());
    EXPECT_EQ(CopiasDeTrabalho(), 0u);
}

}  // namespace
