-- Indexes of the journal for the reads by journal entry and by closing
-- entry (the ECD journal export reads the lines of each entry by its main
-- entry's number). Kept apart because the columns come from the accounting
-- integration's file, which runs before this one.
CREATE INDEX IX_CTB_LANCAMENTO_ORIGEM ON CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LCO_ORIGEM);
CREATE INDEX IX_CTB_LANCAMENTO_HISTORICO ON CTB_LANCAMENTO (EMPRESA, REVENDA, HISTORICO_PADRAO, ANO_MES);
