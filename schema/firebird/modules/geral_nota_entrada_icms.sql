-- Consolidation of incoming invoices: the header columns of the ICMS rate
-- difference and the COFINS surcharge the ICMS of imported goods reads.

ALTER TABLE FAT_MOVIMENTO_CAPA ADD DIFERENCIAL_ICMS CHAR(1);
ALTER TABLE FAT_MOVIMENTO_CAPA ADD TIPO_DIFER_ICMS_MG_SP CHAR(1);
ALTER TABLE FAT_MOVIMENTO_CAPA ADD VAL_MAJORACAO_COFINS NUMERIC(15,2);
