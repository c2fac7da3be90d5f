-- Reopening and renegotiation of service orders: who closed each order type
-- and when, the invoice values stripped from the lines, the branch switches
-- and the vehicle's removed-parts register.

-- Who closed each order type and when, the Honda revision coupon and the
-- kind of order (parts taken off a vehicle, production order).
ALTER TABLE OFI_ORDEM_SERVICO
    ADD USU_FECHAMENTO_INT         INTEGER,
    ADD DTA_FECHAMENTO_INT         TIMESTAMP,
    ADD USU_FECHAMENTO_EXT         INTEGER,
    ADD DTA_FECHAMENTO_EXT         TIMESTAMP,
    ADD PER_RENTABILIDADE_PECAS    NUMERIC(15,4),
    ADD USU_FECHAMENTO_GAR         INTEGER,
    ADD DTA_FECHAMENTO_GAR         TIMESTAMP,
    ADD USU_FECHAMENTO_REV         INTEGER,
    ADD DTA_FECHAMENTO_REV         TIMESTAMP,
    ADD USU_FECHAMENTO_FRANQUIA    INTEGER,
    ADD DTA_FECHAMENTO_FRANQUIA    TIMESTAMP,
    ADD USU_FECHAMENTO_PMS_SCANIA  INTEGER,
    ADD DTA_FECHAMENTO_PMS_SCANIA  TIMESTAMP,
    ADD CUPOM_REVISAO_HONDA        VARCHAR(30),
    ADD DTA_NF_REVISAO_HONDA       DATE,
    ADD AGREGA_DESAGREGA           CHAR(1),
    ADD ORDEM_PRODUCAO             CHAR(1);

-- The service invoice (NFS-e) a service line went out on.
ALTER TABLE OFI_SERVICO_OS ADD ORDEM_NFSE_DESTE_SERVICO INTEGER;

-- Invoice-only values of a part line.
ALTER TABLE OFI_PECA_OS
    ADD VAL_IPI                   NUMERIC(15,2),
    ADD PER_IPI                   NUMERIC(15,4),
    ADD VAL_FRETE                 NUMERIC(15,2),
    ADD VAL_SEGURO                NUMERIC(15,2),
    ADD VAL_EMBALAGEM             NUMERIC(15,2),
    ADD VAL_ENCARGOS_FINANCEIROS  NUMERIC(15,2);

-- The fiscal coupon a request was invoiced on.
ALTER TABLE OFI_SOLICITACAO
    ADD CONTADOR_CUPOM_FISCAL  INTEGER,
    ADD NUMERO_COO             INTEGER;

-- Branch switches: VW revision control and the payment condition of the
-- entry invoice of parts taken off a vehicle.
ALTER TABLE OFI_PARAMETRO
    ADD CONTROLE_REVISOES      CHAR(1),
    ADD CONDICAO_NF_DESAGREGA  INTEGER;

-- Outgoing warranty transactions whose discount goes on a free-discount invoice.
ALTER TABLE FAT_TIPO_TRANSACAO ADD UTILIZA_DESCLIVRE CHAR(1);

-- Parts taken off ("D") or put on a vehicle by a service order, with the
-- entry invoice that brought them into stock.
CREATE TABLE VEI_VEICULO_REGISTRO_PECAS (
    EMPRESA              INTEGER NOT NULL,
    VEICULO              VARCHAR(20) NOT NULL,
    TIPO                 CHAR(1) NOT NULL,
    NRO_OS_SERVICO       INTEGER NOT NULL,
    ITEM_ESTOQUE         INTEGER NOT NULL,
    REVENDA_NF_ENTRADA   INTEGER,
    CONTATO_NF_ENTRADA   INTEGER,
    CONSTRAINT PK_VEI_VEICULO_REGISTRO_PECAS PRIMARY KEY (EMPRESA, VEICULO, TIPO, NRO_OS_SERVICO, ITEM_ESTOQUE)
);

-- FIAT warranty requests of an order and the parts of each request.
CREATE TABLE FIA_SG_SOLICITACAO (
    EMPRESA     INTEGER NOT NULL,
    REVENDA     INTEGER NOT NULL,
    NRO_OS      INTEGER NOT NULL,
    LANCAMENTO  INTEGER NOT NULL,
    STATUS      INTEGER,
    CONSTRAINT PK_FIA_SG_SOLICITACAO PRIMARY KEY (EMPRESA, REVENDA, NRO_OS, LANCAMENTO)
);

CREATE TABLE FIA_SG_ITEM (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    NRO_OS        INTEGER NOT NULL,
    LANCAMENTO    INTEGER NOT NULL,
    ITEM_ESTOQUE  INTEGER NOT NULL,
    CONSTRAINT PK_FIA_SG_ITEM PRIMARY KEY (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, ITEM_ESTOQUE)
);
