-- Reports module: the tables and columns its providers and report methods
-- read that the other modules' files do not create.

-- Lines of the automaker's monthly MKLS35 report of a branch.
CREATE TABLE FOR_MKLS35 (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    ANO_REF       INTEGER NOT NULL,
    MES_REF       INTEGER NOT NULL,
    CODIGO_LINHA  VARCHAR(10) NOT NULL,
    CONSTRAINT PK_FOR_MKLS35 PRIMARY KEY (EMPRESA, REVENDA, ANO_REF, MES_REF, CODIGO_LINHA)
);


ALTER TABLE OFI_EQUIPE_MECANICO ADD NOME_EQUIPE VARCHAR(40);
ALTER TABLE OFI_FICHA_SEGUIMENTO ADD CATEGORIA VARCHAR(10);

-- Date of a returned cheque.
ALTER TABLE FIN_DEVOLUCAO_CHEQUE ADD DTA_DEVOLUCAO DATE;

-- The title a customer-care contact is about.
ALTER TABLE CAC_CONTATO ADD TITULO INTEGER, ADD DUPLICATA VARCHAR(10), ADD TIPO_DUPLICATA VARCHAR(2);

-- The dealer-specific values of a vehicle's purchase.
ALTER TABLE VEI_VEICULO
    ADD VAL_FLOOR_PLAN    NUMERIC(15,2),
    ADD VAL_HOLDBACK      NUMERIC(15,2),
    ADD VAL_CONTRIBUICAO  NUMERIC(15,2),
    ADD VAL_BONUS         NUMERIC(15,2);

-- Service prices: the unit value of a service, its category's NBS code, the
-- public price of a price policy and the workshop's default policy.
ALTER TABLE OFI_CATEGORIA_SERVICO ADD COD_NBS VARCHAR(20);

-- IBPT rates per code and state.
ALTER TABLE FAT_IMPOSTO_NCM_NBS
    ADD PCT_ALIQ_NACIONAL   NUMERIC(9,4),
    ADD PCT_ALIQ_IMPORTA    NUMERIC(9,4),
    ADD PCT_ALIQ_ESTADUAL   NUMERIC(9,4),
    ADD PCT_ALIQ_MUNICIPAL  NUMERIC(9,4);
