-- FCA recall query and the OSS service for GM of the workshop: the branch's
-- service settings, the campaign columns and GM's VIN pattern table.

-- FCA brands: the recall service's address and client id, and the service
-- type of recall orders.
ALTER TABLE FCA_PARAMETRO
    ADD URL_RECALL           VARCHAR(250),
    ADD CLIENT_ID            VARCHAR(100),
    ADD TIPO_SERVICO_RECALL  VARCHAR(5);

-- FIAT dealers: folders of the automaker interface's request and answer logs.
ALTER TABLE FIA_PARAMETRO
    ADD DIR_SAIDA    VARCHAR(250),
    ADD DIR_ENTRADA  VARCHAR(250);

-- Chrysler and Jeep dealers: the same folders.
ALTER TABLE CHR_PARAMETROS
    ADD DIR_SAIDA    VARCHAR(250),
    ADD DIR_ENTRADA  VARCHAR(250);

-- Recall campaigns: description and kind ("O" from the automaker's query).
ALTER TABLE OFI_RECALL
    ADD DES_RECALL     VARCHAR(500),
    ADD TIPO_CAMPANHA  CHAR(1);

-- GM dealers: the address of the OSS SOAP endpoint.
ALTER TABLE GMC_PARAMETRO ADD URL_OSS_TESSAL VARCHAR(250);

-- GM's VIN patterns: what the characters at some VIN positions mean, per
-- model year and pattern group.
CREATE TABLE GMC_PADRAO_VIN (
    ANO            INTEGER NOT NULL,
    TIPO           VARCHAR(10) NOT NULL,
    DIGITO         VARCHAR(10) NOT NULL,
    COD_ITEM       VARCHAR(10) NOT NULL,
    DES_COD_ITEM   VARCHAR(100),
    COMPLEMENTO_1  VARCHAR(60),
    COMPLEMENTO_2  VARCHAR(200),
    CONSTRAINT PK_GMC_PADRAO_VIN PRIMARY KEY (ANO, TIPO, DIGITO, COD_ITEM)
);
