-- Parts month close. The demo's stock stands as loaded, without the opening
-- stock of the month it came from, as a data conversion leaves it: the two
-- demo branches wait for their first close after a conversion, which keeps
-- the stock and copies it as the next month's opening stock, from which
-- every later close recomputes it. The other branches of the company close
-- as usual. Also the Vega counters of both branches and the SMS statuses
-- the month-close e-mail names. No SMS e-mail account is set, so a demo
-- close sends no e-mail.
UPDATE GER_REVENDA SET EH_ENCERRAMES_CONVERSAO = 'N' WHERE EMPRESA = 1;
UPDATE GER_REVENDA SET EH_ENCERRAMES_CONVERSAO = 'S' WHERE EMPRESA = 1 AND REVENDA IN (1, 2);

-- The stock recompute counts the movements of the fiscal operation codes
-- that are not a simple shipment ('N'): the demo's codes are none (the
-- files that add codes load before this one).
UPDATE FAT_CODFISCAL_OPERACAO SET SIMPLES_REMESSA_FCA = 'N' WHERE SIMPLES_REMESSA_FCA IS NULL;

-- The working-day calendar of both demo branches from twelve months before
-- the month of their processing date (the day the database is made) to
-- twelve months after it: the parts classification counts the working days
-- of the twelve months before the month it classifies, and each close moves
-- the processing date to the next month. Sundays 'D', Saturdays half a
-- shift ('1'), other days 'N'; the days already set above stay.
INSERT INTO GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA)
WITH RECURSIVE DIAS (DIA) AS (
    SELECT DATEADD(-12 MONTH TO CAST(CURRENT_DATE - EXTRACT(DAY FROM CURRENT_DATE) + 1 AS DATE)) FROM RDB$DATABASE
    UNION ALL
    SELECT DIA + 1 FROM DIAS
    WHERE DIA + 1 < DATEADD(13 MONTH TO CAST(CURRENT_DATE - EXTRACT(DAY FROM CURRENT_DATE) + 1 AS DATE)))
SELECT R.EMPRESA, R.REVENDA, D.DIA,
       CASE EXTRACT(WEEKDAY FROM D.DIA) WHEN 0 THEN 'D' WHEN 6 THEN '1' ELSE 'N' END
FROM GER_REVENDA R
CROSS JOIN DIAS D
WHERE R.EMPRESA = 1 AND R.REVENDA IN (1, 2)
  AND NOT EXISTS (SELECT 1 FROM GER_CALENDARIO G WHERE G.EMPRESA = R.EMPRESA AND G.REVENDA = R.REVENDA
                  AND G.DTA_CALENDARIO = D.DIA);

INSERT INTO MBB_PARAMETRO (EMPRESA, REVENDA, CONTADOR_ARQUIVO_VEGA) VALUES (1, 1, 1);
INSERT INTO MBB_PARAMETRO (EMPRESA, REVENDA, CONTADOR_ARQUIVO_VEGA) VALUES (1, 2, 1);

INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('E', 'Enviado');
INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('R', 'Recebido');
INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('F', 'Falhou');
