-- SAT/MFE identifiers of a payment condition: the client reference the
-- integrator gave when the card sale started, and the payment, queue and
-- return ids of the SEFAZ that the fiscal gateway and the MFE reconciliation
-- bring back.
ALTER TABLE FAT_OPERACAO_CONDICAO
    ADD ID_REFERENCIA_CLIENT_SAT    INTEGER,
    ADD ID_PAGAMENTO_SEFAZ_SAT      INTEGER,
    ADD ID_FILA_SEFAZ_SAT           INTEGER,
    ADD ID_RETORNO_SEFAZ_SAT        INTEGER;
