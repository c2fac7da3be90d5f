-- GM sale notice (GM CONNECT): one notice row per company and vehicle, made
-- when the sale is set up, marked when the notice or its cancellation is
-- generated and when the automaker answers; the branch's GM CONNECT folder and
-- dealer code; the salesman's code at GM; the vehicle's salesman and type; the
-- make of an appraised trade-in; the customer's billing street type and
-- business telephone.
CREATE TABLE GMC_AVISO_VENDA (
    EMPRESA                       INTEGER NOT NULL,
    VEICULO                       VARCHAR(20) NOT NULL,
    NUMERO_NF_GMB                 VARCHAR(20),
    TRANSF_CONCESSIONARIA         VARCHAR(3),
    TIPO_VENDA                    INTEGER,
    FORMA_PAGAMENTO               INTEGER,
    TIPO_USO                      CHAR(1),
    VEICULO_TROCA                 CHAR(1),
    BONUS_FABRICA                 NUMERIC(15,2),
    NUMERO_LEASING                VARCHAR(20),
    BONUS_GMCARD                  NUMERIC(15,2),
    ORIGEM_AVISO                  CHAR(1),
    DTA_GERACAO                   DATE,
    DTA_RETORNO                   DATE,
    STATUS_RETORNO                VARCHAR(20),
    ERRO_RETORNO                  VARCHAR(500),
    DTA_GERACAO_CANCELAMENTO      DATE,
    DTA_RETORNO_CANCELAMENTO      DATE,
    STATUS_RETORNO_CANCELAMENTO   VARCHAR(20),
    ERRO_RETORNO_CANCELAMENTO     VARCHAR(500),
    CONSTRAINT PK_GMC_AVISO_VENDA PRIMARY KEY (EMPRESA, VEICULO)
);

ALTER TABLE GMC_PARAMETRO
    ADD DIR_SAIDA_CONNECT  VARCHAR(250),
    ADD NUMERO_DN          VARCHAR(20);

ALTER TABLE FAT_VENDEDOR ADD COD_GM VARCHAR(10);

ALTER TABLE VEI_VEICULO
    ADD EMPRESA_VENDEDOR_VEICULO  INTEGER,
    ADD REVENDA_VENDEDOR_VEICULO  INTEGER,
    ADD VENDEDOR_VEICULO          INTEGER,
    ADD TIPO_VEICULO              CHAR(1);

ALTER TABLE VEI_AVALIACAO ADD MARCA VARCHAR(30);

ALTER TABLE FAT_CLIENTE ADD TIPOVIA_COBRANCA INTEGER;

ALTER TABLE FAT_PESSOA_FISICA
    ADD DDD_COMERCIAL       INTEGER,
    ADD TELEFONE_COMERCIAL  INTEGER;
