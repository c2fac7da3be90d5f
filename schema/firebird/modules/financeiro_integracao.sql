-- Finance integration of billing operations: what loading an operation, its
-- payment conditions and their instalment days reads, the customer's invoice
-- statistics, the branch's title switches, the card banks' fee settings, the
-- special payment plans and the vehicle proposal's negotiation.

-- The billing operation's invoice: withholding bases and values, the
-- customer's receivable used as payment, the vehicle payment it settles.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD CLIENTE_FATURAMENTO         NUMERIC(15,0),
    ADD PREVISAO                    CHAR(1),
    ADD VAL_BASE_PCC                NUMERIC(15,2),
    ADD VAL_CSLL                    NUMERIC(15,2),
    ADD VAL_BASE_PIS_SUBTRIBUTA     NUMERIC(15,2),
    ADD VAL_PIS_SUBST_TRIBUTARIA    NUMERIC(15,2),
    ADD VAL_IMPOSTO_RENDA           NUMERIC(15,2),
    ADD ORIGEM                      INTEGER,
    ADD VAL_BASE_COFINS_SUBTRIBUTA  NUMERIC(15,2),
    ADD VAL_COFINS_SUBST_TRIBUTA    NUMERIC(15,2),
    ADD USADO_CR_EMPRESA            INTEGER,
    ADD USADO_CR_REVENDA            INTEGER,
    ADD USADO_CR_TITULO             INTEGER,
    ADD USADO_CR_DUPLICATA          VARCHAR(10),
    ADD USADO_CR_CLIENTE            NUMERIC(15,0),
    ADD USADO_CR_TIPO               VARCHAR(2),
    ADD REVENDA_COMPROMISSO         INTEGER,
    ADD VAL_ICMS_PARTIL_UF_REM      NUMERIC(15,2),
    ADD VAL_ICMS_PARTIL_UF_DEST     NUMERIC(15,2),
    ADD VAL_FCP_ST                  NUMERIC(15,2),
    ADD VAL_FCP_ST_ARECOLHER        NUMERIC(15,2),
    ADD VEIPAGTO_EMPRESA            INTEGER,
    ADD VEIPAGTO_REVENDA            INTEGER,
    ADD VEIPAGTO_PROPOSTA           INTEGER,
    ADD VEIPAGTO_NEGOCIACAO         INTEGER,
    ADD VEIPAGTO_NUMERO_PAGAMENTO   INTEGER,
    ADD CHASSI                      VARCHAR(30),
    ADD NUMERO_DAV                  INTEGER;

-- Service request of a contact's additional data; bill history of an
-- invoice's free-text lines.
ALTER TABLE FAT_DADO_ADICIONAL
    ADD SOLICITACAO_SERVICO         VARCHAR(200);
ALTER TABLE FAT_MOVIMENTO_DESC_LIVRE
    ADD HISTORICO_FATURA            VARCHAR(200);

-- The customer: how it is charged, whether it wants separate titles for
-- parts and services, and its invoice statistics.
ALTER TABLE FAT_CLIENTE
    ADD TIPO_COBRANCA               VARCHAR(5),
    ADD SEPARA_TITULO               CHAR(1),
    ADD TITULO_UNICO_OS_GARANTIA    CHAR(1),
    ADD VAL_ULTIMA_FATURA           NUMERIC(15,2),
    ADD DTA_ULTIMA_FATURA           DATE,
    ADD VAL_MAIOR_FATURA            NUMERIC(15,2),
    ADD DTA_MAIOR_FATURA            DATE,
    ADD VAL_PRIMEIRA_FATURA         NUMERIC(15,2),
    ADD DTA_PRIMEIRA_FATURA         DATE,
    ADD VAL_ULTIMA_COMPRA           NUMERIC(15,2);

-- Contribution withholding a legal person suffers.
ALTER TABLE FAT_PESSOA_JURIDICA
    ADD INCIDE_PIS_ST               CHAR(1),
    ADD INCIDE_COFINS_ST            CHAR(1),
    ADD INCIDE_CSLL                 CHAR(1);

-- A payment condition line of a billing operation: its amount, bank,
-- cheque and card data and the operation type it pays.
ALTER TABLE FAT_OPERACAO_CONDICAO
    ADD TIPO_OPERACAO               VARCHAR(5),
    ADD VAL_OPERACAO_CONDICAO       NUMERIC(15,2),
    ADD VAL_ISS_RETIDO              NUMERIC(15,2),
    ADD BANCO                       INTEGER,
    ADD NUMERO_PARCELAS_CARTAO      INTEGER,
    ADD DTA_VENCIMENTO_CHEQUE       DATE,
    ADD NUMERO_CHEQUE               INTEGER,
    ADD CAIXA                       INTEGER,
    ADD NRO_BANCO_CHEQUE            INTEGER,
    ADD AGENCIA_CHEQUE              VARCHAR(10),
    ADD PROPRIETARIO_CHEQUE         VARCHAR(60),
    ADD CONTA_CORRENTE_CHEQUE       VARCHAR(20),
    ADD CODIGO_CMC7_CHEQUE          VARCHAR(40),
    ADD IDENTIFICACAO               VARCHAR(20),
    ADD DES_PAGAMENTO               VARCHAR(60),
    ADD TAXA_ADMINISTRADORA         NUMERIC(15,4),
    ADD UF_COMPENSACAO              CHAR(2),
    ADD PRACA_COMPENSACAO           VARCHAR(10),
    ADD FAT_NUMCONDICAO             INTEGER,
    ADD NUMERO_PAGAMENTO            VARCHAR(20),
    ADD NRO_PAC                     VARCHAR(20),
    ADD CLIENTE_TITULO              NUMERIC(15,0),
    ADD SIGLA_IDENTIFICADORA        VARCHAR(10),
    ADD NUMERO_LOTE_CARTAO          VARCHAR(20),
    ADD NUMERO_NSU                  VARCHAR(20),
    ADD NUMERO_AUTORIZACAO_CARTAO   VARCHAR(20);

-- A payment condition: its payment type ("AD" advance, "F" term ...; the
-- first letter chooses how it is integrated), card kind, origin branch, automatic devolution,
-- the base of its due dates and the special payment plan's rules.
ALTER TABLE FAT_CONDICAO_PAGAMENTO
    ALTER TIPO_PAGTO TYPE VARCHAR(2);
ALTER TABLE FAT_CONDICAO_PAGAMENTO
    ADD TIPO_CARTAO                 CHAR(1),
    ADD REVENDA_ORIGEM              INTEGER,
    ADD CONTRA_APRESENTACAO         CHAR(1),
    ADD DEVOLUCAO_AUTOMATICA        CHAR(1),
    ADD DEVOLUCAO_AUTOMATICA_CARTAO CHAR(1),
    ADD DTA_BASE_PAGAMENTO          CHAR(1),
    ADD UTILIZA_TAXA_ACESSORIOS     CHAR(1),
    ADD FINAME                      CHAR(1),
    ADD NRO_DIAS_CONDICAO_FINAME    INTEGER,
    ADD CONDICAO_ESPECIAL           CHAR(1),
    ADD QTDE_PARCELAS_ESPECIAL      INTEGER,
    ADD DIA_ESPECIFICO_ESPEC        INTEGER,
    ADD INTERV_DIAS_ESPECIAL        INTEGER,
    ADD DIA_SEMANA_ESPECIAL         INTEGER,
    ADD CARENCIA_ESPECIAL           INTEGER,
    ADD DESCONSIDERA_VENCTO_FERFIMSEM CHAR(1);

-- Finance switches of a branch: card fees deducted from the payment,
-- accounting per title on returns, ISS on the first instalment, separate
-- titles for parts and services.
ALTER TABLE FIN_PARAMETRO
    ADD DESCONTAR_TAXA_ADMIN_PAGTO    CHAR(1),
    ADD DESCONTAR_TAXA_ADMIN_PAGTO_TR CHAR(1),
    ADD INT_CONTABIL_DEV              CHAR(1),
    ADD DESCONTA_ISS_1A_PARCELA       CHAR(1),
    ADD TITULO_PECA_SERVICO_SEPARADO  CHAR(1),
    ADD TITULO_UNICO_OS_GARANTIA      CHAR(1);

-- A bank or card administrator: fees, card instalment spacing and rounding.
ALTER TABLE FIN_BANCO
    ADD TAXA_ADMINISTRADORA           NUMERIC(15,4),
    ADD TAXA_ADMINISTRADORA_TR        NUMERIC(15,4),
    ADD NUMERO_DIAS_CARTAO            INTEGER,
    ADD VENCIMENTO_FIXO               CHAR(1),
    ADD AREDONDAR_NA_PRIMEIRA_PARCELA CHAR(1),
    ADD TIPO_ARREDONDAMENTO           CHAR(1);

-- Titles moved from an earlier operation keep it here until re-pointed.
ALTER TABLE FIN_TITULO
    ADD OPERACAO_ANT                  INTEGER;

-- Customers with a special payment plan for a condition, and the plan's
-- instalments.
CREATE TABLE FAT_CLIENTE_PAGTO_ESPECIAL (
    EMPRESA   INTEGER NOT NULL,
    CLIENTE   NUMERIC(15,0) NOT NULL,
    CONDICAO  INTEGER NOT NULL,
    CONSTRAINT PK_FAT_CLIENTE_PAGTO_ESPECIAL PRIMARY KEY (EMPRESA, CLIENTE, CONDICAO)
);

CREATE TABLE FAT_PARCELAS_PAGTO_ESPECIAL (
    EMPRESA             INTEGER NOT NULL,
    CONDICAO            INTEGER NOT NULL,
    PARCELA             INTEGER NOT NULL,
    PER_AMORT_ESPECIAL  NUMERIC(15,4),
    CONSTRAINT PK_FAT_PARCELAS_PAGTO_ESPECIAL PRIMARY KEY (EMPRESA, CONDICAO, PARCELA)
);

-- Vehicle sales under fiduciary lien: the branch's leasing billing switch
-- and financing condition, the proposal's final negotiation.
ALTER TABLE VEI_PARAMETRO
    ADD FATURAMENTO_LEASING           CHAR(1),
    ADD CONDICAO_FINANCIAMENTO        INTEGER;
ALTER TABLE VEI_PROPOSTA
    ADD NEGOCIACAO_FINAL              INTEGER;

CREATE TABLE VEI_NEGOCIACAO (
    EMPRESA     INTEGER NOT NULL,
    REVENDA     INTEGER NOT NULL,
    PROPOSTA    INTEGER NOT NULL,
    NEGOCIACAO  INTEGER NOT NULL,
    ALIENACAO   CHAR(1),
    FINANCEIRA  NUMERIC(15,0),
    CONSTRAINT PK_VEI_NEGOCIACAO PRIMARY KEY (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO)
);
