-- Finance integration: cash titles, titles consumed by payment conditions,
-- vehicle payments and entry-note payables.

-- The identifying letters of a payable and the cash register of a cash
-- title.
ALTER TABLE FIN_TITULO
    ADD SIGLA_IDENTIFICADORA   VARCHAR(20),
    ADD CAIXA                  INTEGER;

-- A settlement of two titles against each other: each payment row names
-- the counterpart title's key and payment number.
ALTER TABLE FIN_TITULO_PAGAMENTO
    ADD EMPRESA_PGTO           INTEGER,
    ADD REVENDA_PGTO           INTEGER,
    ADD TITULO_PGTO            INTEGER,
    ADD DUPLICATA_PGTO         VARCHAR(10),
    ADD CLIENTE_PGTO           NUMERIC(15,0),
    ADD TIPO_PGTO              VARCHAR(2),
    ADD NRO_PAGAMENTO_PGTO     INTEGER;

-- Branch switches of payables: no due date before the processing date,
-- due dates past the calendar's holidays, the expense description in the
-- history, the duplicate of a forecast title; the automatic-return kind.
ALTER TABLE FIN_PARAMETRO
    ADD NAOGERAR_TITPAGAR_MENOR_DTPROC CHAR(1),
    ADD TITPAGAR_CONSIDERA_CALENDARIO  CHAR(1),
    ADD LEVAR_DES_NF_DESPESA_TITULO    CHAR(1),
    ADD DUPLICATA_PREVISAO             VARCHAR(10),
    ADD TIPO_DEVOLUCAO_AUTOMATICA      INTEGER;

-- Whether a supplier's payables are forecasts, and whether an origin makes
-- forecast payables.
ALTER TABLE FAT_CLIENTE
    ADD TITULO_PREVISAO        CHAR(1);
ALTER TABLE FIN_ORIGEM
    ADD GERAR_PREVISAO_PAGAR   CHAR(1);

-- A finance operation: its date, description and user.
ALTER TABLE GER_OPERACAO
    ADD DTA_OPERACAO           TIMESTAMP,
    ADD DES_OPERACAO           VARCHAR(60),
    ADD USUARIO                INTEGER;

-- Daily balance of a cash register and whether its day is closed.
CREATE TABLE FIN_SALDO_CAIXA (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    CAIXA          INTEGER NOT NULL,
    DTA_SALDO      DATE NOT NULL,
    DIA_ENCERRADO  CHAR(1),
    VAL_SALDO      NUMERIC(15,2),
    CONSTRAINT PK_FIN_SALDO_CAIXA PRIMARY KEY (EMPRESA, REVENDA, CAIXA, DTA_SALDO)
);

-- Payments of a vehicle proposal's negotiation: the receivable title each
-- stands for and, for a used vehicle taken as payment, the payable owed for
-- that vehicle.
CREATE TABLE VEI_PAGAMENTO (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    PROPOSTA            INTEGER NOT NULL,
    NEGOCIACAO          INTEGER NOT NULL,
    NUMERO_PAGAMENTO    INTEGER NOT NULL,
    CONDICAO            INTEGER,
    VAL_PAGAMENTO       NUMERIC(15,2),
    DTA_VENCIMENTO      DATE,
    IDENTIFICACAO       VARCHAR(20),
    DES_PAGAMENTO       VARCHAR(100),
    DESCONTO_AGREGADO   CHAR(1),
    AVALIACAO           INTEGER,
    REVENDA_TITULO      INTEGER,
    TITULO              INTEGER,
    DUPLICATA           VARCHAR(10),
    CLIENTE             NUMERIC(15,0),
    TIPO                VARCHAR(2),
    USADO_CP_EMPRESA    INTEGER,
    USADO_CP_REVENDA    INTEGER,
    USADO_CP_TITULO     INTEGER,
    USADO_CP_DUPLICATA  VARCHAR(10),
    USADO_CP_CLIENTE    NUMERIC(15,0),
    USADO_CP_TIPO       VARCHAR(2),
    CONSTRAINT PK_VEI_PAGAMENTO PRIMARY KEY (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO)
);

-- Accounting entries: the finance operation they post and their
-- complementary history. ANO_MES is the number yyyymm.
CREATE TABLE CTB_LANCAMENTO (
    EMPRESA           INTEGER NOT NULL,
    REVENDA           INTEGER NOT NULL,
    ANO_MES           INTEGER NOT NULL,
    LANCAMENTO        INTEGER NOT NULL,
    REVENDA_OPERACAO  INTEGER,
    OPERACAO          INTEGER,
    HIS_COMPLEMENTAR  VARCHAR(1000),
    CONSTRAINT PK_CTB_LANCAMENTO PRIMARY KEY (EMPRESA, REVENDA, ANO_MES, LANCAMENTO)
);

-- The advance title a workshop payment form is paid with.
ALTER TABLE OFI_FORMA_PAGAMENTO
    ADD CLIENTE_TITULO     NUMERIC(15,0),
    ADD REVENDA_TITULO     INTEGER,
    ADD TITULO             INTEGER,
    ADD DUPLICATA          VARCHAR(10);
ALTER TABLE OFI_FORMA_PAGAMENTO_OS
    ADD CLIENTE_TITULO     NUMERIC(15,0),
    ADD REVENDA_TITULO     INTEGER,
    ADD TITULO             INTEGER,
    ADD DUPLICATA          VARCHAR(10);
