-- Stock routines of the parts module: the reserved and special quantities
-- of an item in a branch (negative-quantity check), the import-content (FCI)
-- batches, the archive of invoiced counter lines and what its purge reads.

-- The item's reserved and special quantities in the branch.
ALTER TABLE PEC_ITEM_REVENDA
    ADD QTD_NEGOCIACAO           NUMERIC(15,4) DEFAULT 0,
    ADD QTD_ALOCADA              NUMERIC(15,4) DEFAULT 0,
    ADD QTD_LITIGIO              NUMERIC(15,4) DEFAULT 0,
    ADD QTD_TRANSITO             NUMERIC(15,4) DEFAULT 0,
    ADD QTD_TERCEIROS            NUMERIC(15,4) DEFAULT 0,
    ADD QTD_PERTENCE_TERCEIROS   NUMERIC(15,4) DEFAULT 0,
    ADD QTD_BOUTIQUE             NUMERIC(15,4) DEFAULT 0,
    ADD QTD_NEGOCIACAO_BOUTIQUE  NUMERIC(15,4) DEFAULT 0,
    ADD QTD_CONFERENCIA          NUMERIC(15,4) DEFAULT 0,
    ADD QTD_COMPROMETIDA         NUMERIC(15,4) DEFAULT 0,
    ADD QTD_ENTREGA_FUTURA       NUMERIC(15,4) DEFAULT 0,
    ADD QTD_VENDA_FUTURA         NUMERIC(15,4) DEFAULT 0,
    ADD QTD_ORDEM                NUMERIC(15,4) DEFAULT 0;

-- Import-content batches of an item in a branch: one per entry stamp and FCI
-- code, with its share of imported content.
CREATE TABLE PEC_ITEM_REVENDA_FCI (
    EMPRESA            INTEGER NOT NULL,
    REVENDA            INTEGER NOT NULL,
    ITEM_ESTOQUE       INTEGER NOT NULL,
    DTA_ENTRADA        TIMESTAMP NOT NULL,
    QTD_ENTRADA        NUMERIC(15,4),
    QTD_SAIDA          NUMERIC(15,4),
    CODIGO_FCI         VARCHAR(40) NOT NULL,
    PRC_IMPORTACAO_CI  NUMERIC(9,4),
    CONSTRAINT PK_PEC_ITEM_REVENDA_FCI PRIMARY KEY (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_ENTRADA, CODIGO_FCI)
);

CREATE INDEX IDX_PEC_ITEM_REVENDA_FCI_COD ON PEC_ITEM_REVENDA_FCI (EMPRESA, REVENDA, ITEM_ESTOQUE, CODIGO_FCI);

-- The item and line number of a counter line.
ALTER TABLE PEC_PECA_BALCAO
    ADD ITEM_ESTOQUE  INTEGER,
    ADD ORDEM         INTEGER;

-- Counter lines of attendances already invoiced. The archive copies every
-- column of PEC_PECA_BALCAO by name: a column added there is added here too.
CREATE TABLE PEC_PECA_BALCAO_NFEMITIDA (
    EMPRESA              INTEGER NOT NULL,
    REVENDA              INTEGER NOT NULL,
    ATENDE_BALCAO        INTEGER NOT NULL,
    CLIENTE_ATENDIMENTO  NUMERIC(15,0),
    VAL_TOTAL            NUMERIC(15,2),
    ITEM_ESTOQUE         INTEGER,
    ORDEM                INTEGER
);

CREATE INDEX IDX_PEC_PECA_BALCAO_NFEMITIDA ON PEC_PECA_BALCAO_NFEMITIDA (EMPRESA, REVENDA, ATENDE_BALCAO);

-- "S": cancelling a counter invoice returns its parts and its attendance.
ALTER TABLE PEC_PARAMETRO ADD CANCEL_NF_RET_PECAS_E_CONTATO CHAR(1);

-- The invoice's document date.
ALTER TABLE FAT_MOVIMENTO_CAPA ADD DTA_DOCUMENTO DATE;
