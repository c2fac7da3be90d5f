-- The bank's financing line through the classified-ads service: the
-- financing simulation forms (price formation) and the vehicles of a
-- proposal that has no stock vehicle, with the transaction id the bank
-- gave each.
CREATE TABLE VEI_FORMACAO (
    SEQUENCIA    INTEGER NOT NULL,
    EMPRESA      INTEGER NOT NULL,
    REVENDA      INTEGER NOT NULL,
    CLIENTE      NUMERIC(15,0),
    VEICULO      VARCHAR(20),
    MODELO       VARCHAR(20),
    NOVO_USADO   CHAR(1),
    ANO_MODELO   INTEGER,
    PRAZO        INTEGER,
    ID_CREDLINE  VARCHAR(60),
    CONSTRAINT PK_VEI_FORMACAO PRIMARY KEY (SEQUENCIA)
);

-- A proposal may list more than one vehicle.
CREATE TABLE VEI_PROPOSTA_VEICULO (
    EMPRESA      INTEGER NOT NULL,
    REVENDA      INTEGER NOT NULL,
    PROPOSTA     INTEGER NOT NULL,
    MODELO       VARCHAR(20),
    ANO_FABRICA  INTEGER,
    ANO_MODELO   INTEGER
);
CREATE INDEX IX_VEI_PROPOSTA_VEICULO ON VEI_PROPOSTA_VEICULO (EMPRESA, REVENDA, PROPOSTA);
