-- Cancellation of a billing operation on the finance side: what the
-- cancelled operation's titles carry, and the rows that hang on a title.

-- A title's accounting group and transaction, its cheque number, the
-- vehicle proposal and costing formula it comes from, whether a return
-- takes it off, and who cancelled it and when.
ALTER TABLE FIN_TITULO
    ADD GRUPO                       INTEGER,
    ADD TRANSACAO                   INTEGER,
    ADD NUMERO_CHEQUE               INTEGER,
    ADD ORIGEM_FORMULA_CUSTEIO      VARCHAR(5),
    ADD EXCLUI_TITULO_NA_DEVOLUCAO  CHAR(1),
    ADD PROPOSTA                    INTEGER,
    ADD USUARIO_OPERACAO            INTEGER,
    ADD DTA_CANCELAMENTO            DATE;

-- A payment's accounting group and transaction, where it was received and
-- the operation whose withholding base it served.
ALTER TABLE FIN_TITULO_PAGAMENTO
    ADD GRUPO                       INTEGER,
    ADD TRANSACAO                   INTEGER,
    ADD CAIXA                       INTEGER,
    ADD BANCO                       INTEGER,
    ADD ORIGEM                      INTEGER,
    ADD CONTATO_SERVIU_BASE_PCC     INTEGER;

-- A return record's number and the finance operation of the return.
ALTER TABLE FIN_DEVOLUCAO
    ADD NRO_DEVOLUCAO               INTEGER,
    ADD OPERACAO                    INTEGER;

-- How a customer's returns take off his titles ("C" first instalments
-- first, "D" last first).
ALTER TABLE FAT_CLIENTE
    ADD COMO_ABATER_TITULOS_DEVOLUCAO CHAR(1);

-- Whether the branch returns values automatically.
ALTER TABLE FIN_PARAMETRO
    ADD DEVOLUCAO_AUTOMATICA        CHAR(1);

-- Receipts of a title's payments.
CREATE TABLE FIN_RECIBO (
    EMPRESA         INTEGER NOT NULL,
    REVENDA         INTEGER NOT NULL,
    TITULO          INTEGER NOT NULL,
    DUPLICATA       VARCHAR(10) NOT NULL,
    CLIENTE         NUMERIC(15,0) NOT NULL,
    TIPO            VARCHAR(2) NOT NULL,
    NRO_PAGAMENTO   INTEGER
);

-- History notes of a title.
CREATE TABLE FIN_HISTORICO_TITULO (
    EMPRESA_HISTORICO    INTEGER NOT NULL,
    REVENDA_HISTORICO    INTEGER NOT NULL,
    TITULO_HISTORICO     INTEGER NOT NULL,
    DUPLICATA_HISTORICO  VARCHAR(10) NOT NULL,
    CLIENTE_HISTORICO    NUMERIC(15,0) NOT NULL,
    TIPO_HISTORICO       VARCHAR(2) NOT NULL
);

-- Approvals of a title.
CREATE TABLE FIN_TITULO_APROVACAO (
    EMPRESA    INTEGER NOT NULL,
    REVENDA    INTEGER NOT NULL,
    TITULO     INTEGER NOT NULL,
    DUPLICATA  VARCHAR(10) NOT NULL,
    CLIENTE    NUMERIC(15,0) NOT NULL,
    TIPO       VARCHAR(2) NOT NULL
);

-- Titles an operation replaced: their key, value and the operation and
-- billing operation that replaced them.
CREATE TABLE FIN_TITULO_ORIGEM (
    EMPRESA      INTEGER NOT NULL,
    REVENDA      INTEGER NOT NULL,
    TITULO       INTEGER NOT NULL,
    DUPLICATA    VARCHAR(10) NOT NULL,
    CLIENTE      NUMERIC(15,0) NOT NULL,
    TIPO         VARCHAR(2) NOT NULL,
    OPERACAO     INTEGER,
    FATOPERACAO  INTEGER,
    VAL_TITULO   NUMERIC(15,2)
);

-- Titles of the parts invoices sent to the manufacturer's portal.
CREATE TABLE VWB_NOTAS_FA3 (
    EMPRESA    INTEGER NOT NULL,
    REVENDA    INTEGER NOT NULL,
    TITULO     INTEGER NOT NULL,
    DUPLICATA  VARCHAR(10) NOT NULL,
    CLIENTE    NUMERIC(15,0) NOT NULL,
    TIPO       VARCHAR(2) NOT NULL
);
