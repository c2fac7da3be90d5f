-- Demo NF-e settings: both demo branches issue in homologation in São Paulo,
-- with the virtual contingency service of the national environment (SVC-AN)
-- as their contingency state. The certificate is left for each
-- installation to set (its password is stored enciphered).

INSERT INTO GER_NFE_WEBSERVICE (WS_UF, VERSAO, TIPO_SINCRONIA, TIPO_AUTORIZADO, ATIVO,
    PRO_NFERECEPCAO, HOM_NFERECEPCAO, PRO_NFERETRECEPCAO, HOM_NFERETRECEPCAO,
    PRO_NFECANCELAMENTO, HOM_NFECANCELAMENTO, PRO_NFEINUTILIZACAO, HOM_NFEINUTILIZACAO,
    PRO_NFECONSULTAPROTOCOLO, HOM_NFECONSULTAPROTOCOLO, PRO_NFESTATUSSERVICO, HOM_NFESTATUSSERVICO,
    PRO_NFEEVENTO, HOM_NFEEVENTO, PRO_CARTA_CORRECAO, HOM_CARTA_CORRECAO,
    PRO_MANIFESTO_DEST, HOM_MANIFESTO_DEST, PRO_DISTRIBUICAO_NFE, HOM_DISTRIBUICAO_NFE,
    PRO_DISTRIBUICAO_CTE, HOM_DISTRIBUICAO_CTE,
    PRO_ORGAO_CANCEL, HOM_ORGAO_CANCEL, PRO_ORGAO_EVENTO, HOM_ORGAO_EVENTO)
VALUES ('SP', '4.00', '1', NULL, 'S',
    'https://nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nferetautorizacao4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nferetautorizacao4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nfeinutilizacao4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeinutilizacao4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nfeconsultaprotocolo4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeconsultaprotocolo4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx',
    'https://nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx', 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx',
    'https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx', 'https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx',
    'https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx', 'https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx',
    'https://www1.cte.fazenda.gov.br/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx', 'https://hom1.cte.fazenda.gov.br/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx',
    '35', '35', '35', '35');

INSERT INTO GER_NFE_WEBSERVICE (WS_UF, VERSAO, TIPO_SINCRONIA, TIPO_AUTORIZADO, ATIVO,
    PRO_NFERECEPCAO, HOM_NFERECEPCAO, PRO_NFERETRECEPCAO, HOM_NFERETRECEPCAO,
    PRO_NFECANCELAMENTO, HOM_NFECANCELAMENTO, PRO_NFEINUTILIZACAO, HOM_NFEINUTILIZACAO,
    PRO_NFECONSULTAPROTOCOLO, HOM_NFECONSULTAPROTOCOLO, PRO_NFESTATUSSERVICO, HOM_NFESTATUSSERVICO,
    PRO_NFEEVENTO, HOM_NFEEVENTO, PRO_CARTA_CORRECAO, HOM_CARTA_CORRECAO,
    PRO_ORGAO_CANCEL, HOM_ORGAO_CANCEL, PRO_ORGAO_EVENTO, HOM_ORGAO_EVENTO)
VALUES ('AN', '4.00', '1', 'SV', 'S',
    'https://www.svc.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx', 'https://hom.svc.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx',
    'https://www.svc.fazenda.gov.br/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx', 'https://hom.svc.fazenda.gov.br/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx',
    'https://www.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx', 'https://hom.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx',
    NULL, NULL,
    'https://www.svc.fazenda.gov.br/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx', 'https://hom.svc.fazenda.gov.br/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx',
    'https://www.svc.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx', 'https://hom.svc.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx',
    'https://www.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx', 'https://hom.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx',
    'https://www.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx', 'https://hom.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx',
    '0', '0', '0', '0');

UPDATE GER_REVENDA SET TIPO_UTILIZACAO_NFE = '1',
    WS_INTEGRACAO_NFE = 'https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx',
    NFE_AMBIENTE = 2, NFE_UF_NORMAL = 'SP', NFE_UF_CONTINGENCIA = 'AN',
    NFE_TIPO_CONTINGENCIA = 'S', NFE_TIPO_SVC = 'SVC-AN'
WHERE EMPRESA = 1 AND REVENDA IN (1, 2);
