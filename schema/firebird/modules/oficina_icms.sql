-- Workshop module: the columns read by the retained ICMS of a part line and
-- those written by the pending parts of a service order.

-- Branch: the interstate ICMS rate and whether the ICMS-ST enters the
-- PIS/COFINS/CSLL base.
ALTER TABLE GER_REVENDA
    ADD ICMS_INTERESTADUAL     NUMERIC(7,4),
    ADD BASE_PCC_TPROD_ICMSST  CHAR(1) DEFAULT 'N';

-- Parts parameters: how the ICMS-ST base is taken ("V", "B", "P", "N") and
-- the only part category subject to ICMS-ST (null: every category).
ALTER TABLE PEC_PARAMETRO
    ADD PARA_BASE_ICMS_RETIDO  CHAR(1) DEFAULT 'N',
    ADD CATEGORIA_PECAS_ST     INTEGER;

-- Customer's fiscal profile: SUFRAMA registration, average tax burden and
-- state-registration indicator.
ALTER TABLE FAT_CLIENTE
    ADD INSCRICAO_SUFRAMA     VARCHAR(20),
    ADD PCT_CARGA_TRIB_MEDIA  NUMERIC(7,4),
    ADD INDICADOR_IE          CHAR(1);

-- State registration of a company.
ALTER TABLE FAT_PESSOA_JURIDICA ADD INSCRICAO_ESTADUAL VARCHAR(20);

-- State registration of a natural person (a rural producer's).
ALTER TABLE FAT_PESSOA_FISICA ADD INSCRICAO_ESTADUAL VARCHAR(20);

-- Fiscal operation: the retained ICMS is computed without being added to
-- the invoice.
ALTER TABLE FAT_CODFISCAL_OPERACAO ADD CALC_ICMS_RETIDO_SEM_SOMARNF CHAR(1) DEFAULT 'N';

-- Pending parts: the providence taken and the origin of the request.
ALTER TABLE OFI_PECA_PENDENTE
    ADD PROVIDENCIA       CHAR(1),
    ADD TIPO_PROVIDENCIA  INTEGER,
    ADD FONTE             VARCHAR(30);

-- Unavailability notes of a public part code for a contact.
ALTER TABLE PEC_INDISPONIBILIDADE
    ADD CONTATO     INTEGER,
    ADD OBSERVACAO  VARCHAR(200);
