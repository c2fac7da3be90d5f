-- Invoice totals, economic-lot discounts, the ERP credit request and the
-- service-order reopening rule of the general-functions module.

ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD TOT_IPI          NUMERIC(15,2),
    ADD CALCULAR_IPI     CHAR(1),
    ADD TIPO_NF_OS       VARCHAR(5),
    ADD SOLICITACOES_OS  VARCHAR(500);

ALTER TABLE PEC_LOTE_ECONOMICO
    ADD DESCONTO_1  NUMERIC(9,4),
    ADD DESCONTO_2  NUMERIC(9,4),
    ADD DESCONTO_3  NUMERIC(9,4),
    ADD DESCONTO_4  NUMERIC(9,4),
    ADD DESCONTO_5  NUMERIC(9,4);

-- Seconds a credit request waits for the ERP integrator.
ALTER TABLE GER_REVENDA ADD TEMPOESPERA_SAP INTEGER;

-- The customer's code in the ERP.
ALTER TABLE FAT_CLIENTE ADD COD_CLIENTE_SAP VARCHAR(20);

-- Commands queued for the ERP integrator; STATUS stays null until it has
-- processed the command.
CREATE TABLE IWS_COMANDO (
    ID               INTEGER NOT NULL,
    PROCESSO         VARCHAR(20),
    COMPLEMENTO_SQL  VARCHAR(500),
    STATUS           VARCHAR(10),
    CONSTRAINT PK_IWS_COMANDO PRIMARY KEY (ID)
);

-- Replies of the ERP integrator ("LC" and the customer code for a credit limit).
CREATE TABLE IWS_SAP_RETORNO (
    ID_REGISTRO  VARCHAR(30) NOT NULL,
    MESSAGE_V1   VARCHAR(50),
    MESSAGE_V2   VARCHAR(50),
    MESSAGE_V3   VARCHAR(50),
    MESSAGE_V4   VARCHAR(50)
);
CREATE INDEX IX_IWS_SAP_RETORNO_REGISTRO ON IWS_SAP_RETORNO (ID_REGISTRO);
