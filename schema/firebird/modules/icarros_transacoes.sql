-- The classified-ads client's leads, bank transactions, sale notices and
-- plate lookup: the branch's last lead search, the marks of the sale notices
-- on an invoice's vehicle row, the dealership's fuel registry and the site's
-- ids of its fuels and colours, and the columns the sale notice reads.
ALTER TABLE GER_REVENDA
    ADD DTA_ULT_BUSCA_ICARROS_CONT  TIMESTAMP;

ALTER TABLE FAT_MOVIMENTO_VEICULO
    ADD ID_REQUISICAO_VENDA  NUMERIC(18,0),
    ADD PENDENTE_ICA         CHAR(1);

CREATE TABLE VEI_COMBUSTIVEL (
    COMBUSTIVEL      VARCHAR(5) NOT NULL,
    DES_COMBUSTIVEL  VARCHAR(40),
    ID_ICARROS       INTEGER,
    CONSTRAINT PK_VEI_COMBUSTIVEL PRIMARY KEY (COMBUSTIVEL)
);

ALTER TABLE VEI_COR
    ADD ID_ICARROS  VARCHAR(20);

ALTER TABLE VEI_VEICULO
    ADD VERSAO_VEICULO  VARCHAR(60);

ALTER TABLE VEI_NEGOCIACAO
    ADD VAL_FINANCIADO  NUMERIC(15,2);
