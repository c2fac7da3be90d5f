-- Columns that inserting parts and services into an attendance's requests
-- writes and reads (the second workshop module).

-- Requested parts: the stock branch, the adjusted price and the public code
-- as the client typed it.
ALTER TABLE OFI_PECA_SOLICITADA ADD REVENDA_ESTOQUE INTEGER, ADD VAL_AJUSTADO NUMERIC(15,4),
    ADD ITEM_ESTOQUE_PUB_PAF VARCHAR(30);

-- Order part lines: when the part was requisitioned.
ALTER TABLE OFI_PECA_OS ADD DTA_REQUISICAO TIMESTAMP;

-- Requested services: discounts, adjusted price, booking flag, description,
-- mechanic and the labour code as the client typed it.
ALTER TABLE OFI_SERVICO_SOLICITADO ADD PER_DESCONTO NUMERIC(15,4), ADD VAL_AJUSTADO NUMERIC(15,4),
    ADD TIPO_DESCONTO CHAR(1), ADD AGENDADO CHAR(1), ADD DESCRICAO VARCHAR(60), ADD MECANICO INTEGER,
    ADD MAODEOBRA_PAF VARCHAR(20);

-- Order service lines: the printed value, the requisition kind, the discount
-- kind and the description.
ALTER TABLE OFI_SERVICO_OS ADD VAL_SERVICO_IMP NUMERIC(15,2), ADD TIPO_REQUISICAO INTEGER,
    ADD TIPO_DESCONTO CHAR(1), ADD DESCRICAO VARCHAR(60);

-- Customers: parts are valued at the warranty price ("S").
ALTER TABLE FAT_CLIENTE ADD PRECO_GARANTIA_PECAS CHAR(1);
