-- The second general module: the active switch of the functions listed for
-- maintenance, and the credit pre-analyses made through the classified-ads
-- portal's bank.

ALTER TABLE GER_FUNCAO ADD ATIVO CHAR(1) DEFAULT 'S';

-- The bank's credit pre-analyses of a customer, one row per analysis: a
-- customer may be analysed again on a later day or under another CPF.
CREATE TABLE FAT_CLIENTE_ANALISE_CREDITO (
    CLIENTE         NUMERIC(15,0) NOT NULL,
    DTA_ANALISE     DATE,
    VALOR_APROVADO  NUMERIC(15,2),
    CPF             NUMERIC(15,0) NOT NULL,
    PRE_APROVADO    CHAR(1) DEFAULT 'N',
    TRANSACION_ID   VARCHAR(50)
);

CREATE INDEX IX_FAT_CLIENTE_ANALISE_CREDITO ON FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, CPF, DTA_ANALISE);
