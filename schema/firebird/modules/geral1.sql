-- The second general module: the active switch of the functions listed for
-- maintenance, and the credit pre-analyses made through the classified-ads
-- portal's bank.

ALTER TABLE GER_FUNCAO ADD ATIVO CHAR(1) DEFAULT 'S';

CREATE TABLE FAT_CLIENTE_ANALISE_CREDITO (
    CLIENTE       NUMERIC(15,0) NOT NULL,
    CPF           NUMERIC(15,0) NOT NULL,
    PRE_APROVADO  CHAR(1) DEFAULT 'N',
    CONSTRAINT PK_FAT_CLIENTE_ANALISE_CREDITO PRIMARY KEY (CLIENTE, CPF)
);
