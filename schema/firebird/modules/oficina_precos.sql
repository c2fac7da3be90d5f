-- Workshop part and labour prices, discount and change permissions and the
-- price-policy change of an order: the columns they read that other files'
-- tables lack. Grouped by table.

-- Warranty base price and counter warranty price of a part.
ALTER TABLE PEC_ITEM_ESTOQUE
    ADD PRECO_BASE_GARANTIA    NUMERIC(15,4),
    ADD PRECO_GARANTIA_BALCAO  NUMERIC(15,4);

-- Transaction types of the workshop's warranty, internal and external orders; kit lines follow a price-policy change.
ALTER TABLE OFI_PARAMETRO
    ADD TIPO_TRANSACAO_GAR         VARCHAR(5),
    ADD TIPO_TRANSACAO_INT         VARCHAR(5),
    ADD TIPO_TRANSACAO_EXT         VARCHAR(5),
    ADD CONSIDERAR_POLITICA_KITOS  CHAR(1);

-- The customer's parts price policy in the workshop.
ALTER TABLE FAT_CLIENTE ADD POLITICA_PECAS_OFICINA INTEGER;

-- Fixed price, standard time, requisition kind, unit-price change flag and category of a service.
ALTER TABLE OFI_SERVICO
    ADD VAL_SERVICO_UNITARIO  NUMERIC(15,2),
    ADD UNIDADE_TEMPO         NUMERIC(15,4),
    ADD TIPO_REQUISICAO       INTEGER,
    ADD PERMITE_ALT_PRECO_OS  CHAR(1),
    ADD CATEGORIA_SERVICO     INTEGER;

-- Whether a service category allows changing the value and the time.
ALTER TABLE OFI_CATEGORIA_SERVICO
    ADD PERMITE_ALTERAR_VALOR  CHAR(1),
    ADD PERMITE_ALTERAR_TEMPO  CHAR(1);

-- Hourly prices of a labour price policy.
ALTER TABLE OFI_POLITICA_PRECO
    ADD PRC_PUBLICO   NUMERIC(15,2),
    ADD PRC_INTERNO   NUMERIC(15,2),
    ADD PRC_GARANTIA  NUMERIC(15,2),
    ADD PRC_REVISAO   NUMERIC(15,2),
    ADD PRC_SITE_VW   NUMERIC(15,2);

-- Change rule of a kit's price.
ALTER TABLE PEC_KIT ADD ACRESCIMO_DESCONTO CHAR(1);

-- Approval of a budget's payment condition.
ALTER TABLE OFI_FORMA_PAGAMENTO ADD ORCAMENTO_APROVADO CHAR(1);

-- Approval of a service order's payment condition.
ALTER TABLE OFI_FORMA_PAGAMENTO_OS ADD ORCAMENTO_APROVADO CHAR(1);
