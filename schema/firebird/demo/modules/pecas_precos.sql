-- Price policy of the demo branches: the former profitability formula, no
-- policy by department or origin.
UPDATE PEC_PARAMETRO SET NOVOCALC_RENTABILIDADE = 'N', UTILIZA_POLT_DEPTO_ABC = 'N', UTILIZA_POLITICA_ORIGEM_PC_IT = 'N' WHERE EMPRESA = 1;
